#pragma once

#include "PushServiceSettings.h"

#include <QObject>

class Engine;
struct CallPushNotification;
struct NudgePushNotification;
struct TextMessagePushNotification;

// Sends push notifications to mobile devices while the administrator has them switched on; does
// nothing otherwise. No operation reports a result: failures end up in the log only.
class PushNotificationSender : public QObject {
    Q_OBJECT

public:
    // The settings name the real push services unless a test points them elsewhere.
    static PushNotificationSender* create(
        Engine* engine, QObject* parent, const PushServiceSettings& settings = PushServiceSettings());

    virtual void sendIncomingCallNotification(const CallPushNotification& notification) = 0;
    // Sent five seconds later unless the recipient has read the message by then.
    virtual void enqueueTextMessageNotification(const TextMessagePushNotification& notification) = 0;
    virtual void sendTextMessageNotification(const TextMessagePushNotification& notification) = 0;
    virtual void sendNudgeNotification(const NudgePushNotification& notification) = 0;

protected:
    explicit PushNotificationSender(QObject* parent);
};
