/*
 * Tells new initialisation vectors from repeated ones with a hash table of 64-bit fingerprints.
 * accept looks the fingerprint up, then checks the bound, and only then stores it, growing the
 * table first when needed.
 */
#include "UdpReplayGuard.h"

#include <QtEndian>

#include <utility>

namespace udp_datagram_processor_impl {

namespace {

constexpr qsizetype kHalf = UdpReplayGuard::kInitialisationVectorSize / 2;
static_assert(kHalf == sizeof(quint64));

constexpr int kInitialCapacity = 1024;
// Three quarters full at most, so that a probe stays short.
constexpr int kMaxCapacity = UdpReplayGuard::kMaxRememberedVectors / 3 * 4;
static_assert((kMaxCapacity & (kMaxCapacity - 1)) == 0, "the table's capacity is a power of two");

// Both halves of the vector folded into one: a client that counts in either half still gives
// distinct values.
quint64 fingerprintOf(const QByteArray& initialisationVector)
{
    // Short vectors are padded with zeros and long ones cut, so both 8-byte reads stay inside the
    // buffer.
    const QByteArray padded = initialisationVector.leftJustified(UdpReplayGuard::kInitialisationVectorSize, '\0', true);
    return qFromLittleEndian<quint64>(padded.constData()) ^ qFromLittleEndian<quint64>(padded.constData() + kHalf);
}

// Spreads counted fingerprints over the table as well as random ones.
quint64 slotHash(quint64 fingerprint)
{
    return (fingerprint * 0x9E3779B97F4A7C15ULL) >> 32;
}

} // namespace

UdpReplayGuard::UdpReplayGuard() = default;

UdpReplayGuard::~UdpReplayGuard() = default;

UdpReplayGuard::Verdict UdpReplayGuard::accept(const QByteArray& initialisationVector)
{
    const quint64 fingerprint = fingerprintOf(initialisationVector);
    // The capacity test keeps slotOf from probing before the first grow has made a table. A copy
    // is recognised before the bound is checked, so it is still reported as Copy when the record
    // is full.
    const bool isKnown = fingerprint == 0 ? m_hasZero : m_capacity > 0 && m_slots[slotOf(fingerprint)] == fingerprint;
    if (isKnown) {
        return Verdict::Copy;
    }
    if (m_count >= kMaxRememberedVectors) {
        return Verdict::Full;
    }
    if (fingerprint == 0) {
        m_hasZero = true;
    } else {
        // The 769th entry makes 3076 > 3072 and doubles 1024 slots to 2048. At the bound, 98304 *
        // 4 equals 131072 * 3, so the table never outgrows kMaxCapacity.
        if ((m_count + 1) * 4 > m_capacity * 3) {
            grow();
        }
        m_slots[slotOf(fingerprint)] = fingerprint;
    }
    ++m_count;
    return Verdict::Fresh;
}

int UdpReplayGuard::slotOf(quint64 fingerprint) const
{
    const quint64 mask = quint64(m_capacity - 1);
    quint64 slot = slotHash(fingerprint) & mask;
    // Ends because accept keeps at least a quarter of the slots free.
    while (m_slots[slot] != 0 && m_slots[slot] != fingerprint) {
        slot = (slot + 1) & mask;
    }
    return int(slot);
}

void UdpReplayGuard::grow()
{
    const int oldCapacity = m_capacity;
    const std::unique_ptr<quint64[]> old = std::move(m_slots);
    m_capacity = oldCapacity == 0 ? kInitialCapacity : oldCapacity * 2;
    m_slots = std::make_unique<quint64[]>(size_t(m_capacity));
    // A slot depends on the capacity, so each fingerprint is placed anew, after m_capacity and the
    // zeroed table are in place.
    for (int i = 0; i < oldCapacity; ++i) {
        if (old[i] != 0) {
            m_slots[slotOf(old[i])] = old[i];
        }
    }
}

} // namespace udp_datagram_processor_impl
