#pragma once

#include "PushServiceClient.h"

#include <QString>

class QJsonObject;
struct CallPushNotification;
struct NudgePushNotification;
struct TextMessagePushNotification;

namespace push_notification_sender_impl {

// Sends notifications to Android devices through Firebase Cloud Messaging's HTTP v1 send method,
// one POST each: encrypted data messages for sessions with a key, neutral visible notifications
// otherwise. Failures are only logged.
class FcmClient : public PushServiceClient {
public:
    FcmClient(PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings);

    void send(const NudgePushNotification& notification);
    void send(const TextMessagePushNotification& notification);
    void send(const CallPushNotification& notification);

    void post(const QJsonObject& body);

private:
    void onNetworkReplyFinished(QNetworkReply* reply) override;

    QString m_sendAddress;
};

} // namespace push_notification_sender_impl
