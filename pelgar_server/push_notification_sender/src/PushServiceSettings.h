#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

// A push, or a request to the push-token service, that has no answer this long after its
// request started is given up.
constexpr qint64 kPushTimeLimitMs = 30000;
// A push that has waited this long to start is dropped: a service that answers takes far more
// than the bound on waiting pushes in this time.
constexpr qint64 kMaxPushWaitMs = 120000;

// Where the push services live and how the server names itself to them. The defaults are the
// real services; only tests point them elsewhere. Addresses are a scheme, a host and an optional
// port, without a path.
struct PushServiceSettings {
    QString pushTokenServiceAddress = QStringLiteral("https://push.pelgar.com");
    QString apnsProductionAddress = QStringLiteral("https://api.push.apple.com");
    QString apnsDevelopmentAddress = QStringLiteral("https://api.sandbox.push.apple.com");
    QString fcmAddress = QStringLiteral("https://fcm.googleapis.com");
    QString fcmProjectId = QStringLiteral("pelgar-messenger");
    QString iosBundleId = QStringLiteral("com.pelgar.messenger");
    // Roots the two push services' certificates must chain to; empty: the process-wide
    // default TLS configuration, which holds the built-in bundle.
    QList<QSslCertificate> pushServiceCaCertificates;
    // A push-token service that stays out of reach is warned of once per this time.
    qint64 tokenServiceFailureWarningIntervalMs = 3600000;
    // Only tests shorten it.
    qint64 pushTimeLimitMs = kPushTimeLimitMs;
    qint64 maxPushWaitMs = kMaxPushWaitMs;
};
