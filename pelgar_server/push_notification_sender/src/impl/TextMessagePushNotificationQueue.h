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
// about the last five seconds, at most kMaxPendingNotificationBytes of them.
class TextMessagePushNotificationQueue : public QObject {
    Q_OBJECT

public:
    // What the waiting notifications may take: some 25,000 of short messages, a few quick posts
    // into a room of a thousand mobile members. Hundreds of posts a second would pass it; past it
    // the notification due soonest is sent at once, without the rest of its delay. Dropping it
    // instead would send nothing at all while more than this much comes in five seconds: none
    // would ever stay long enough to fall due.
    static constexpr qint64 kMaxPendingNotificationBytes = 16 * 1024 * 1024;

    TextMessagePushNotificationQueue(Engine* engine, PushNotificationClient* pushNotificationClient, QObject* parent);

    void enqueue(const TextMessagePushNotification& notification);

    int pendingCount() const { return int(m_pendingNotifications.size()); }
    qint64 pendingBytes() const { return m_pendingBytes; }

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
    qint64 m_pendingBytes = 0;
    LogRateLimiter m_overfullLog;
};

} // namespace push_notification_sender_impl
