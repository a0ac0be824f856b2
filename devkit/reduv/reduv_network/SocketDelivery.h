#pragma once

#include <QtGlobal>

// What the kernel holds for a connection's peer, judged by what the peer acknowledged rather than
// by what the kernel took from the process: bytes a reader that stopped leaves in the kernel's
// send queue are out of bytesToWrite's sight, and an autotuned queue holds megabytes of them.
namespace socket_delivery {

// The unsent bytes the kernel keeps for one connection when their socket is watched for readers
// that stop: about what a quick reader drains in one round trip, while the rest waits in the
// process where the connection's bound counts it.
inline constexpr int kUnsentBytesInKernel = 256 * 1024;

// Caps the bytes the kernel keeps unsent for the socket (TCP_NOTSENT_LOWAT), so that a reader that
// stops leaves no more than that and its own receive window there. The send buffer's autotuning
// stays on, so a reader that keeps up is not slowed. False when the system refuses it.
bool limitUnsentBytes(qintptr descriptor, int bytes = kUnsentBytesInKernel);

// Bytes the peer has acknowledged over the connection's life; -1 when the system cannot tell.
qint64 acknowledgedBytes(qintptr descriptor);

// Bytes the kernel holds that the peer has not acknowledged, sent or not; -1 when unknown.
qint64 unacknowledgedBytes(qintptr descriptor);

// Follows one connection's delivery: whether its peer has taken anything since the last look.
class DeliveryProgress {
public:
    // True when the peer acknowledged bytes since the last call (or this is the first), or when
    // the system cannot tell, so that a socket it knows nothing of is judged as before.
    bool hasAdvanced(qintptr descriptor);

private:
    qint64 m_lastAcknowledged = -1;
};

} // namespace socket_delivery
