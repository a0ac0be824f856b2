#pragma once

#include <QByteArray>

#include <array>

namespace udp_datagram_processor_impl {

// The initialisation vectors of the datagrams a session had accepted last. A client draws a
// fresh random vector for every datagram, so a vector seen again is a copy of an earlier
// datagram, whatever the order in which datagrams arrive. A copy older than the window is no
// longer known: the window holds about 20 s of audio sent in 20 ms frames.
class UdpReplayWindow {
public:
    static constexpr int kSize = 1024;
    // The vector leads every ciphertext.
    static constexpr qsizetype kInitialisationVectorSize = 16;

    // False for a vector in the window; otherwise it enters in place of the oldest.
    bool accept(const QByteArray& initialisationVector);

private:
    // Both halves of the vector folded into one: a client that counts in either half still
    // gives distinct values.
    std::array<quint64, kSize> m_fingerprints {};
    int m_count = 0;
    int m_next = 0;
};

} // namespace udp_datagram_processor_impl
