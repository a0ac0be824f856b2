/*
 * Keeps the pending e-mail verification codes of self-registration in a list in memory. A caller
 * gets the pool through instance, stores a code with create and looks it up by user name with
 * find. Expired entries are dropped by a timer and also at the start of create, while find checks
 * the age itself and so does not depend on the sweep. The functions that take a time work on that
 * moment; their counterparts without one pass the current time.
 */
#include "EmailAddressVerificationDataPool.h"

#include "ByteArrayUtil.h"

#include <QDateTime>
#include <QTimer>

namespace network_message_processor_impl {

namespace verification_pool {

const char kObjectName[] = "network_message_processor_impl::EmailAddressVerificationDataPool::instance";
// Expiry is exact at look-up; the sweep only frees memory, so once a second is enough.
constexpr int kServiceIntervalMs = 1000;

bool hasExpired(const EmailAddressVerificationData& entry, qint64 nowUtcMillis)
{
    // The last millisecond still counts as alive: an entry made at 1000 is valid at 301000 and
    // expired at 301001.
    return entry.m_createdUtcMillis + EmailAddressVerificationDataPool::kLifetimeMs < nowUtcMillis;
}

} // namespace verification_pool

EmailAddressVerificationData::EmailAddressVerificationData(const QString& userName, const QString& emailAddress)
    : m_isNull(false)
    , m_userName(userName)
    , m_emailAddress(emailAddress)
    , m_verificationCode(QString::fromLatin1(ByteArrayUtil::randomBytes(8).toHex()))
    , m_createdUtcMillis(QDateTime::currentMSecsSinceEpoch())
{
}

EmailAddressVerificationDataPool::EmailAddressVerificationDataPool(QObject* parent)
    : QObject(parent)
{
}

EmailAddressVerificationDataPool* EmailAddressVerificationDataPool::instance(QObject* parent)
{
    auto* pool = parent->findChild<EmailAddressVerificationDataPool*>(
        QLatin1String(verification_pool::kObjectName), Qt::FindDirectChildrenOnly);
    if (pool != nullptr) {
        return pool;
    }
    pool = new EmailAddressVerificationDataPool(parent);
    auto* timer = new QTimer(pool);
    // service has two overloads; the empty qOverload picks the one without arguments, which
    // matches the timer's signal.
    connect(timer, &QTimer::timeout, pool, qOverload<>(&EmailAddressVerificationDataPool::service));
    timer->start(verification_pool::kServiceIntervalMs);
    // Later calls find the pool by this name; without it each call would make another pool and
    // lose sight of the codes in the earlier ones. The parent owns the pool, and the pool its
    // timer.
    pool->setObjectName(QLatin1String(verification_pool::kObjectName));
    return pool;
}

EmailAddressVerificationData EmailAddressVerificationDataPool::create(
    const QString& userName, const QString& emailAddress)
{
    // Expired entries must go first, or they would count towards the limit below.
    service();
    // Up to two entries can go: one with the same name and another with the same address. Each
    // removal frees a place, so a full pool still lets a pending user ask for a new code, and a
    // refusal means that nothing matched here.
    m_entries.removeIf([&](const EmailAddressVerificationData& entry) {
        return entry.m_userName == userName || entry.m_emailAddress == emailAddress;
    });
    if (m_entries.size() >= kMaxPendingCodes) {
        return EmailAddressVerificationData();
    }
    m_entries.append(EmailAddressVerificationData(userName, emailAddress));
    return m_entries.last();
}

EmailAddressVerificationData EmailAddressVerificationDataPool::find(const QString& userName) const
{
    return find(userName, QDateTime::currentMSecsSinceEpoch());
}

EmailAddressVerificationData EmailAddressVerificationDataPool::find(const QString& userName, qint64 nowUtcMillis) const
{
    for (const EmailAddressVerificationData& entry : m_entries) {
        // The first match settles it, since create leaves at most one entry per name.
        if (entry.m_userName == userName) {
            return verification_pool::hasExpired(entry, nowUtcMillis) ? EmailAddressVerificationData() : entry;
        }
    }
    return EmailAddressVerificationData();
}

void EmailAddressVerificationDataPool::service()
{
    service(QDateTime::currentMSecsSinceEpoch());
    m_rateLimit.forgetPast();
}

void EmailAddressVerificationDataPool::service(qint64 nowUtcMillis)
{
    m_entries.removeIf(
        [&](const EmailAddressVerificationData& entry) { return verification_pool::hasExpired(entry, nowUtcMillis); });
}

} // namespace network_message_processor_impl
