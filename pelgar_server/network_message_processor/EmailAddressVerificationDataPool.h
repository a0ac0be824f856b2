#pragma once

#include "VerificationCodeRateLimit.h"

#include <QList>
#include <QObject>
#include <QString>

namespace network_message_processor_impl {

// One code mailed for self-registration.
struct EmailAddressVerificationData {
    // The empty entry of a failed look-up.
    EmailAddressVerificationData() = default;
    // A fresh code of 16 lower-case hexadecimal characters, made now.
    EmailAddressVerificationData(const QString& userName, const QString& emailAddress);

    bool m_isNull = true;
    QString m_userName;
    QString m_emailAddress;
    QString m_verificationCode;
    qint64 m_createdUtcMillis = 0;
};

// The pending codes of one server, in memory only: at most one per user name and one per
// address, each forgotten 300000 ms after it was made.
class EmailAddressVerificationDataPool : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kLifetimeMs = 300000;
    // Codes are asked for before login: the pool must not grow with whatever anyone sends.
    static constexpr int kMaxPendingCodes = 10000;

    // The pool among the parent's direct children, made there the first time.
    static EmailAddressVerificationDataPool* instance(QObject* parent);

    // Replaces the entries of the name and of the address; the empty entry, with nothing
    // changed, while the pool holds its most.
    EmailAddressVerificationData create(const QString& userName, const QString& emailAddress);
    // The live entry of the name; the empty entry when none or when it has expired.
    EmailAddressVerificationData find(const QString& userName) const;
    EmailAddressVerificationData find(const QString& userName, qint64 nowUtcMillis) const;
    int size() const { return int(m_entries.size()); }
    // Whether a code may be mailed now; kept with the codes, as it lives as long as they do.
    VerificationCodeRateLimit& rateLimit() { return m_rateLimit; }

public slots:
    // Removes the expired entries, and the mailings the rate limit no longer counts.
    void service();

public:
    void service(qint64 nowUtcMillis);

private:
    explicit EmailAddressVerificationDataPool(QObject* parent);

    QList<EmailAddressVerificationData> m_entries;
    VerificationCodeRateLimit m_rateLimit;
};

} // namespace network_message_processor_impl
