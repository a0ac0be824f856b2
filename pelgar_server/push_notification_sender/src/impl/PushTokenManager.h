#pragma once

#include "PushAccessToken.h"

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
};

} // namespace push_notification_sender_impl
