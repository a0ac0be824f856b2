#pragma once

#include <QHash>
#include <QList>
#include <QNetworkProxy>
#include <QString>

namespace push_notification_sender_impl {

// Asks the application's proxy configuration (the system's, unless the application set its own)
// once per scheme, host and port and keeps the answer for a while. Asked for every request, the
// system configuration costs the main thread more than the rest of starting the request.
class CachingProxyFactory : public QNetworkProxyFactory {
public:
    // A proxy configuration the operator changes applies after at most this long.
    static constexpr qint64 kProxyLookupLifetimeMs = 60000;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

private:
    struct Lookup {
        QList<QNetworkProxy> proxies;
        qint64 expiryMs;
    };

    QHash<QString, Lookup> m_lookups;
};

} // namespace push_notification_sender_impl
