/*
 * Decides whether another verification code may be sent, by the time since the last one for the
 * email address and by the number of recent ones per connection and per source address. admit()
 * tests all three limits before it records anything, so a refused attempt does not count against
 * later ones. forgetPast() removes the entries that can no longer cause a refusal; both read the
 * time from m_clock.
 */
#include "VerificationCodeRateLimit.h"

#include <algorithm>
#include <chrono>

namespace network_message_processor_impl {

namespace verification_code_rate_limit {

// An IPv4 address as it is, also when it comes IPv4-mapped; an IPv6 address by its /64
// network, since one IPv6 host commonly has a whole /64 to pick its addresses from.
QByteArray sourceKey(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4) {
        return QHostAddress(ipv4).toString().toLatin1();
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        Q_IPV6ADDR bytes = address.toIPv6Address();
        // Bytes 8 to 15 are the lower half of the address; with them cleared, all hosts of one
        // network get the same key.
        std::fill(bytes.c + 8, bytes.c + 16, quint8(0));
        return QHostAddress(bytes).toString().toLatin1() + "/64";
    }
    return address.toString().toLatin1();
}

void dropPast(QList<qint64>& times, qint64 now)
{
    times.removeIf([now](qint64 time) { return now - time >= VerificationCodeRateLimit::kRequesterWindowMs; });
}

// Whether the codes still in the window are as many as the most.
bool isFull(QList<qint64>* times, int most, qint64 now)
{
    // No list means that the requester is unknown in this respect, so this limit does not apply.
    if (times == nullptr) {
        return false;
    }
    dropPast(*times, now);
    return times->size() >= most;
}

void forgetPastTimes(QHash<QByteArray, QList<qint64>>& timesByKey, qint64 now)
{
    // The lists are trimmed in place first, so a key goes only when none of its times is left in
    // the window.
    timesByKey.removeIf([now](QHash<QByteArray, QList<qint64>>::iterator it) {
        dropPast(it.value(), now);
        return it.value().isEmpty();
    });
}

} // namespace verification_code_rate_limit

VerificationCodeRateLimit::VerificationCodeRateLimit()
    : m_clock([] {
        // A steady clock does not jump when the system time is set, so the ages computed from it
        // stay right.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    })
{
}

bool VerificationCodeRateLimit::admit(
    const QString& emailAddress, const QByteArray& connectionId, const QHostAddress& sourceAddress)
{
    using namespace verification_code_rate_limit;
    const qint64 now = m_clock();
    // Spellings that differ only in case share one interval.
    const QString addressKey = emailAddress.toCaseFolded();
    const auto last = m_lastCodeTimeByAddress.constFind(addressKey);
    if (last != m_lastCodeTimeByAddress.cend() && now - *last < kAddressIntervalMs) {
        return false;
    }
    // operator[] adds an empty list for a new key, even if the code is then refused; forgetPast()
    // clears it away. The pointers stay valid until the append because nothing more is inserted
    // into these two hashes.
    QList<qint64>* byConnection = connectionId.isEmpty() ? nullptr : &m_codeTimesByConnection[connectionId];
    QList<qint64>* bySource = sourceAddress.isNull() ? nullptr : &m_codeTimesBySource[sourceKey(sourceAddress)];
    if (isFull(byConnection, kMaxCodesPerConnection, now) || isFull(bySource, kMaxCodesPerSourceAddress, now)) {
        return false;
    }
    m_lastCodeTimeByAddress.insert(addressKey, now);
    for (QList<qint64>* times : { byConnection, bySource }) {
        if (times != nullptr) {
            times->append(now);
        }
    }
    return true;
}

void VerificationCodeRateLimit::forgetPast()
{
    using namespace verification_code_rate_limit;
    const qint64 now = m_clock();
    // The same bound as in admit(): an entry goes once it is old enough to let the next code
    // through.
    m_lastCodeTimeByAddress.removeIf(
        [now](QHash<QString, qint64>::iterator it) { return now - it.value() >= kAddressIntervalMs; });
    forgetPastTimes(m_codeTimesByConnection, now);
    forgetPastTimes(m_codeTimesBySource, now);
}

} // namespace network_message_processor_impl
