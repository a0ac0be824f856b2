/*
 * Picks one of two service clients by the recipient's clientType and hands the notification on.
 * The three public overloads go through a single template, so the choice stands in one place and
 * the notification's own type selects the matching send of the client chosen.
 */
#include "PushNotificationClient.h"

#include "ApnsClient.h"
#include "CallPushNotification.h"
#include "FcmClient.h"
#include "NudgePushNotification.h"
#include "TextMessagePushNotification.h"

namespace push_notification_sender_impl {

PushNotificationClient::PushNotificationClient(
    PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings)
    : QObject(parent)
    , m_apnsClient(new ApnsClient(pushTokenManager, this, settings))
    , m_fcmClient(new FcmClient(pushTokenManager, this, settings))
{
}

void PushNotificationClient::send(const NudgePushNotification& notification)
{
    route(notification);
}

void PushNotificationClient::send(const TextMessagePushNotification& notification)
{
    route(notification);
}

void PushNotificationClient::send(const CallPushNotification& notification)
{
    route(notification);
}

// The definition can stay in this file because the template is private and the three overloads
// above are what instantiate it.
template <typename Notification> void PushNotificationClient::route(const Notification& notification)
{
    if (notification.clientType == ClientType::Android) {
        m_fcmClient->send(notification);
    } else if (notification.clientType == ClientType::iOS) {
        m_apnsClient->send(notification);
    }
}

} // namespace push_notification_sender_impl
