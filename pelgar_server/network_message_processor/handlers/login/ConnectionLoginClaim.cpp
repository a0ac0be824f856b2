/*
 * Keeps the mark as a named direct child of the connection, so that claims held by different
 * handlers find one another through the connection itself.
 */
#include "handlers/login/ConnectionLoginClaim.h"

#include "LogRateLimiter.h"
#include "handlers/login/LoginRefusalLog.h"

namespace network_message_processor_impl {

namespace connection_login_claim {

const char kMarkName[] = "network_message_processor_impl::ConnectionLoginClaim";

} // namespace connection_login_claim

bool ConnectionLoginClaim::claim(QObject* connection)
{
    const QLatin1String name(connection_login_claim::kMarkName);
    if (connection->findChild<QObject*>(name, Qt::FindDirectChildrenOnly) != nullptr) {
        static LogRateLimiter limiter;
        warnLoginRefused(limiter, QStringLiteral("a login on the connection is in progress already."));
        return false;
    }
    // A claim keeps one mark: one left on another connection would be out of reach once m_mark is
    // overwritten.
    release();
    m_mark = new QObject(connection);
    m_mark->setObjectName(name);
    return true;
}

void ConnectionLoginClaim::release()
{
    delete m_mark.data();
}

} // namespace network_message_processor_impl
