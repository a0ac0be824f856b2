#pragma once

#include "PushServiceClient.h"

#include <QString>

class QJsonObject;

namespace push_notification_sender_impl {

// Sends notifications to iOS devices through Apple's push service, one POST each. Alerts show a
// neutral text; the real one travels encrypted for the application. Failures are only logged.
class ApnsClient : public PushServiceClient {
public:
    ApnsClient(PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings);

private:
    QNetworkReply* start(const NudgePushNotification& notification) override;
    QNetworkReply* start(const TextMessagePushNotification& notification) override;
    QNetworkReply* start(const CallPushNotification& notification) override;
    QNetworkReply* post(const QString& pushType, const QString& topic, const QString& deviceToken,
        const QJsonObject& payload, bool isProduction);
    void onNetworkReplyFinished(QNetworkReply* reply) override;

    QString m_voipTopic;
};

} // namespace push_notification_sender_impl
