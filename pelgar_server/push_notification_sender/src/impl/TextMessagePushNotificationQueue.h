#pragma once

#include "LogRateLimiter.h"
#include "TextMessagePushNotification.h"

#include <QMultiMap>
#include <QObject>

class Engine;
class EngineEvent;

namespace push_notification_sender_impl {

class PushNotificationClient;

// Holds each text-message notification for five seconds and drops it when the engine reports
// meanwhile that its recipient has read the message. Memory only: it holds the notifications of
// about the last five seconds, at most kMaxPendingNotifications of them.
class TextMessagePushNotificationQueue : public QObject {
    Q_OBJECT

public:
    // Hundreds of posts a second into rooms of many mobile members would pass it; past it the
    // notification due soonest is sent at once, without the rest of its delay. Dropping it
    // instead would send nothing at all while more than this many come in five seconds: none
    // would ever stay long enough to fall due.
    static constexpr int kMaxPendingNotifications = 10000;

    TextMessagePushNotificationQueue(Engine* engine, PushNotificationClient* pushNotificationClient, QObject* parent);

    void enqueue(const TextMessagePushNotification& notification);

public slots:
    void sendPendingNotifications();
    void onEngineEvent(const EngineEvent& engineEvent);

protected:
    // Milliseconds since the epoch from the system clock.
    virtual qint64 currentTimeMillis() const;

private:
    void sendFirstPendingNotification();

    PushNotificationClient* m_pushNotificationClient;
    // By due time; of equal due times the one enqueued last stands first.
    QMultiMap<qint64, TextMessagePushNotification> m_pendingNotifications;
    LogRateLimiter m_overfullLog;
};

} // namespace push_notification_sender_impl
