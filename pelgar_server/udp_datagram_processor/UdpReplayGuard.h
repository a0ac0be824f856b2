#pragma once

#include <QByteArray>

#include <memory>

namespace udp_datagram_processor_impl {

// The initialisation vectors of every datagram a session had accepted under its current key.
// A client draws a fresh random vector for every datagram, so a vector seen again is a copy of
// an earlier datagram, however long ago it came. The record is bounded: a session that nears
// the bound has its key renewed, and a renewed key starts the record afresh, since nothing sent
// under the old key can be read any more.
class UdpReplayGuard {
public:
    // The vectors remembered at most under one key: 32 minutes of 20 ms frames, in a table of
    // 1 MiB.
    static constexpr int kMaxRememberedVectors = 98304;
    // From this many on the key is to be renewed; the rest of the bound takes what comes while
    // the new key is on its way (80 s of 20 ms frames).
    static constexpr int kKeyRenewalThreshold = kMaxRememberedVectors - 4096;
    // The vector leads every ciphertext.
    static constexpr qsizetype kInitialisationVectorSize = 16;

    enum class Verdict {
        Fresh,
        // A vector already accepted under the key.
        Copy,
        // The bound is reached: nothing more is accepted until the key is renewed.
        Full,
    };

    UdpReplayGuard();
    ~UdpReplayGuard();
    UdpReplayGuard(const UdpReplayGuard&) = delete;
    UdpReplayGuard& operator=(const UdpReplayGuard&) = delete;

    // A fresh vector is remembered.
    Verdict accept(const QByteArray& initialisationVector);
    int count() const { return m_count; }

private:
    // The slot that holds the fingerprint, or the free one where it would go.
    int slotOf(quint64 fingerprint) const;
    void grow();

    // Open addressing with linear probing; 0 marks a free slot, so a fingerprint of 0 is kept
    // aside.
    std::unique_ptr<quint64[]> m_slots;
    int m_capacity = 0;
    int m_count = 0;
    bool m_hasZero = false;
};

} // namespace udp_datagram_processor_impl
