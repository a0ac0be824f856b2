/*
 * Puts one option check in front of every outgoing push and passes on what it lets through, either
 * directly to the push client or, for enqueued text messages, to a queue that is given the same
 * client. The check is made when a notification is handed in. One that is held back there is
 * dropped without a log line or a result for the caller.
 */
#include "PushNotificationSenderImpl.h"

#include "Engine.h"
#include "PushNotificationClient.h"
#include "PushNotificationOptions.h"
#include "PushTokenManager.h"
#include "ServerPropertyEngine.h"
#include "TextMessagePushNotificationQueue.h"

namespace push_notification_sender_impl {

// This object is passed as parent to the three helpers. They share one token manager and one
// client, so queued and direct pushes end up in the same place.
PushNotificationSenderImpl::PushNotificationSenderImpl(
    Engine* engine, QObject* parent, const PushServiceSettings& settings)
    : PushNotificationSender(parent)
    , m_engine(engine)
    , m_pushTokenManager(new PushTokenManager(engine, this, settings))
    , m_pushNotificationClient(new PushNotificationClient(m_pushTokenManager, this, settings))
    , m_textMessagePushNotificationQueue(new TextMessagePushNotificationQueue(engine, m_pushNotificationClient, this))
{
}

void PushNotificationSenderImpl::sendIncomingCallNotification(const CallPushNotification& notification)
{
    if (isPushNotificationsEnabled()) {
        m_pushNotificationClient->send(notification);
    }
}

void PushNotificationSenderImpl::enqueueTextMessageNotification(const TextMessagePushNotification& notification)
{
    if (isPushNotificationsEnabled()) {
        m_textMessagePushNotificationQueue->enqueue(notification);
    }
}

void PushNotificationSenderImpl::sendTextMessageNotification(const TextMessagePushNotification& notification)
{
    if (isPushNotificationsEnabled()) {
        m_pushNotificationClient->send(notification);
    }
}

void PushNotificationSenderImpl::sendNudgeNotification(const NudgePushNotification& notification)
{
    if (isPushNotificationsEnabled()) {
        m_pushNotificationClient->send(notification);
    }
}

bool PushNotificationSenderImpl::isPushNotificationsEnabled() const
{
    return m_engine->serverPropertyEngine()->pushNotificationOptions().isPushNotificationsEnabled();
}

} // namespace push_notification_sender_impl
