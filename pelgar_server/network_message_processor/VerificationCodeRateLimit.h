#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

namespace network_message_processor_impl {

// How often self-registration codes may be mailed. Anybody may ask before login, so without a
// limit a stranger could have the server mail one address without end, or mail any number of
// addresses from one connection or one machine. Main thread only.
class VerificationCodeRateLimit {
public:
    static constexpr qint64 kAddressIntervalMs = 60 * 1000;
    static constexpr qint64 kRequesterWindowMs = 60 * 60 * 1000;
    static constexpr int kMaxCodesPerConnection = 5;
    static constexpr int kMaxCodesPerSourceAddress = 20;

    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    VerificationCodeRateLimit();

    // Whether a code may be mailed to the address now for this requester: at most one per
    // address in kAddressIntervalMs, and the most per connection and per source address in
    // kRequesterWindowMs. A code that may is counted. An empty connection id or a null source
    // address limits nothing.
    bool admit(const QString& emailAddress, const QByteArray& connectionId, const QHostAddress& sourceAddress);
    // Forgets the codes that no longer count against anybody.
    void forgetPast();

    void setClock(const Clock& clock) { m_clock = clock; }

private:
    Clock m_clock;
    // By the address in folded case: one mailbox, whatever the letters.
    QHash<QString, qint64> m_lastCodeTimeByAddress;
    QHash<QByteArray, QList<qint64>> m_codeTimesByConnection;
    QHash<QByteArray, QList<qint64>> m_codeTimesBySource;
};

} // namespace network_message_processor_impl
