#pragma once

#include "CallPushNotification.h"
#include "NudgePushNotification.h"
#include "PushNotificationSender.h"
#include "TextMessagePushNotification.h"

#include <QList>

// A stand-in for the push sender that keeps every record it is handed and sends nothing
// anywhere, for tests that install it with PelgarServer::setPushNotificationSender.
class RecordingPushNotificationSender : public PushNotificationSender {
public:
    RecordingPushNotificationSender()
        : PushNotificationSender(nullptr)
    {
    }

    void sendIncomingCallNotification(const CallPushNotification& notification) override
    {
        m_calls.append(notification);
    }
    // New messages, which the real sender holds back for a while.
    void enqueueTextMessageNotification(const TextMessagePushNotification& notification) override
    {
        m_queued.append(notification);
    }
    // Sent at once (the administrator's test push).
    void sendTextMessageNotification(const TextMessagePushNotification& notification) override
    {
        m_textMessages.append(notification);
    }
    void sendNudgeNotification(const NudgePushNotification& notification) override { m_nudges.append(notification); }

    QList<CallPushNotification> m_calls;
    QList<TextMessagePushNotification> m_queued;
    QList<TextMessagePushNotification> m_textMessages;
    QList<NudgePushNotification> m_nudges;
};
