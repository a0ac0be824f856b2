/*
 * Keeps the last 1024 accepted vectors as 64-bit fingerprints in a ring; a refused vector changes
 * nothing.
 */
#include "UdpReplayWindow.h"

#include <QtEndian>

#include <algorithm>

namespace udp_datagram_processor_impl {

namespace {

constexpr qsizetype kHalf = UdpReplayWindow::kInitialisationVectorSize / 2;
static_assert(kHalf == sizeof(quint64));

quint64 fingerprintOf(const QByteArray& initialisationVector)
{
    // Padding and truncation give exactly 16 bytes, so both 8-byte reads stay in bounds even for
    // an empty vector.
    const QByteArray padded
        = initialisationVector.leftJustified(UdpReplayWindow::kInitialisationVectorSize, '\0', true);
    return qFromLittleEndian<quint64>(padded.constData()) ^ qFromLittleEndian<quint64>(padded.constData() + kHalf);
}

} // namespace

bool UdpReplayWindow::accept(const QByteArray& initialisationVector)
{
    const quint64 fingerprint = fingerprintOf(initialisationVector);
    // Until the ring has filled, the search must stop at m_count: the zeros in unused slots would
    // match a vector with equal halves.
    const auto end = m_fingerprints.cbegin() + m_count;
    if (std::find(m_fingerprints.cbegin(), end, fingerprint) != end) {
        return false;
    }
    m_fingerprints[m_next] = fingerprint;
    m_next = (m_next + 1) % kSize;
    m_count = std::min(m_count + 1, kSize);
    return true;
}

} // namespace udp_datagram_processor_impl
