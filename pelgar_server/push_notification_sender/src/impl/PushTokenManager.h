#pragma once

#include "PushAccessToken.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class Engine;
class GreenTimer;
class QNetworkAccessManager;
class QNetworkReply;
struct PushServiceSettings;

namespace push_notification_sender_impl {

// Keeps the access tokens of both push services, fetched from the push-token service while push
// notifications are on and fetched again once a minute when one is missing or about to expire.
// A service out of reach is warned of at once, then at most once per interval while it stays
// so; every failure is logged at debug level. One request at a time, given up after the push
// time limit.
class PushTokenManager : public QObject {
    Q_OBJECT

public:
    PushTokenManager(Engine* engine, QObject* parent, const PushServiceSettings& settings);

    // Empty while none is held; the push clients send whatever is there.
    QByteArray apnsAccessToken() const { return m_apnsToken.accessToken; }
    QByteArray fcmAccessToken() const { return m_fcmToken.accessToken; }

    void applyPushNotificationOptions();
    void onTimer();
    void requestPushTokens();
    void onTokensReplyFinished(QNetworkReply* reply);

private:
    Engine* m_engine;
    QNetworkAccessManager* m_networkAccessManager;
    GreenTimer* m_timer;
    PushAccessToken m_apnsToken;
    PushAccessToken m_fcmToken;
    QString m_pushTokensAddress;
    qint64 m_failureWarningIntervalMs;
    qint64 m_requestTimeLimitMs;
    // The request waiting for its answer, if any.
    QNetworkReply* m_tokensReply = nullptr;
    // Since the last warning of the failure that goes on; invalid while the service answers.
    QElapsedTimer m_sinceFailureWarning;
};

} // namespace push_notification_sender_impl
