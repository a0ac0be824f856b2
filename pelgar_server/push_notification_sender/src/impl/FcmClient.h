#pragma once

#include "PushServiceClient.h"

#include <QString>

class QJsonObject;

namespace push_notification_sender_impl {

// Sends notifications to Android devices through Firebase Cloud Messaging's HTTP v1 send method,
// one POST each: encrypted data messages for sessions with a key, neutral visible notifications
// otherwise. Failures are only logged.
class FcmClient : public PushServiceClient {
public:
    FcmClient(PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings);

private:
    QNetworkReply* start(const NudgePushNotification& notification) override;
    QNetworkReply* start(const TextMessagePushNotification& notification) override;
    QNetworkReply* start(const CallPushNotification& notification) override;
    QNetworkReply* post(const QJsonObject& body);
    void onNetworkReplyFinished(QNetworkReply* reply) override;

    QString m_sendAddress;
};

} // namespace push_notification_sender_impl
