#include "SocketDelivery.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace socket_delivery {

bool limitUnsentBytes(qintptr descriptor, int bytes)
{
    if (descriptor < 0) {
        return false;
    }
    return ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof(bytes)) == 0;
}

qint64 acknowledgedBytes(qintptr descriptor)
{
    if (descriptor < 0) {
        return -1;
    }
    tcp_info info {};
    socklen_t size = sizeof(info);
    if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked)) {
        return -1;
    }
    // Counts the handshake's byte too; only its growth matters.
    return qint64(info.tcpi_bytes_acked);
}

qint64 unacknowledgedBytes(qintptr descriptor)
{
    if (descriptor < 0) {
        return -1;
    }
    // For TCP this is what was written and not yet acknowledged, not only what is still unsent.
    int queued = 0;
    if (::ioctl(int(descriptor), SIOCOUTQ, &queued) != 0) {
        return -1;
    }
    return queued;
}

bool DeliveryProgress::hasAdvanced(qintptr descriptor)
{
    const qint64 acknowledged = acknowledgedBytes(descriptor);
    if (acknowledged < 0) {
        return true;
    }
    const bool advanced = acknowledged != m_lastAcknowledged;
    m_lastAcknowledged = acknowledged;
    return advanced;
}

} // namespace socket_delivery
