/*
 * Answers Qt's proxy queries from a table, asking the application-wide configuration only for
 * missing or expired entries.
 */
#include "CachingProxyFactory.h"

#include <QDeadlineTimer>

namespace push_notification_sender_impl {

QList<QNetworkProxy> CachingProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    const QString key = QString::number(int(query.queryType())) + QLatin1Char(' ') + query.protocolTag()
        + QLatin1Char(' ') + query.peerHostName() + QLatin1Char(' ') + QString::number(query.peerPort());
    // A monotonic reading, so setting the system's clock does not change an entry's lifetime.
    const qint64 now = QDeadlineTimer::current().deadline();
    auto lookup = m_lookups.find(key);
    // An answer stored at 5000 ms is used until 64999 and replaced at 65000.
    if (lookup == m_lookups.end() || lookup->expiryMs <= now) {
        lookup = m_lookups.insert(key, { QNetworkProxyFactory::proxyForQuery(query), now + kProxyLookupLifetimeMs });
    }
    return lookup->proxies;
}

} // namespace push_notification_sender_impl
