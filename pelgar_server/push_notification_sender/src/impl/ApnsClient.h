#pragma once

#include "PushServiceClient.h"

#include <QString>

class QJsonObject;
struct CallPushNotification;
struct NudgePushNotification;
struct TextMessagePushNotification;

namespace push_notification_sender_impl {

// Sends notifications to iOS devices through Apple's push service, one POST each. Alerts show a
// neutral text; the real one travels encrypted for the application. Failures are only logged.
class ApnsClient : public PushServiceClient {
public:
    ApnsClient(PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings);

    void send(const NudgePushNotification& notification);
    void send(const TextMessagePushNotification& notification);
    void send(const CallPushNotification& notification);

    void post(const QString& pushType, const QString& topic, const QString& deviceToken, const QJsonObject& payload,
        bool isProduction);

private:
    void onNetworkReplyFinished(QNetworkReply* reply) override;

    QString m_voipTopic;
};

} // namespace push_notification_sender_impl
