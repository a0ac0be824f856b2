/*
 * Implements the sender interface with a push client, a token manager and a text-message queue.
 * Three of the entry points go straight to the client, while enqueueTextMessageNotification goes
 * through the queue.
 */
#pragma once

#include "PushNotificationSender.h"

namespace push_notification_sender_impl {

class PushNotificationClient;
class PushTokenManager;
class TextMessagePushNotificationQueue;

class PushNotificationSenderImpl : public PushNotificationSender {
public:
    PushNotificationSenderImpl(Engine* engine, QObject* parent, const PushServiceSettings& settings);

    void sendIncomingCallNotification(const CallPushNotification& notification) override;
    void enqueueTextMessageNotification(const TextMessagePushNotification& notification) override;
    void sendTextMessageNotification(const TextMessagePushNotification& notification) override;
    void sendNudgeNotification(const NudgePushNotification& notification) override;

private:
    // Read afresh on every call, so a change applies to the next one.
    bool isPushNotificationsEnabled() const;

    Engine* m_engine;
    // The order of these three matters, as members are initialised in it: the client takes the
    // token manager, and the queue takes the client.
    PushTokenManager* m_pushTokenManager;
    PushNotificationClient* m_pushNotificationClient;
    TextMessagePushNotificationQueue* m_textMessagePushNotificationQueue;
};

} // namespace push_notification_sender_impl
