#pragma once

#include "TextMessagePushNotification.h"

#include <QMultiMap>
#include <QObject>

class Engine;
class EngineEvent;

namespace push_notification_sender_impl {

class PushNotificationClient;

// Holds each text-message notification for five seconds and drops it when the engine reports
// meanwhile that its recipient has read the message. Memory only, no size limit: it holds the
// notifications of about the last five seconds.
class TextMessagePushNotificationQueue : public QObject {
    Q_OBJECT

public:
    TextMessagePushNotificationQueue(Engine* engine, PushNotificationClient* pushNotificationClient, QObject* parent);

    void enqueue(const TextMessagePushNotification& notification);

public slots:
    void sendPendingNotifications();
    void onEngineEvent(const EngineEvent& engineEvent);

protected:
    // Milliseconds since the epoch from the system clock.
    virtual qint64 currentTimeMillis() const;

private:
    PushNotificationClient* m_pushNotificationClient;
    // By due time; of equal due times the one enqueued last stands first.
    QMultiMap<qint64, TextMessagePushNotification> m_pendingNotifications;
};

} // namespace push_notification_sender_impl
