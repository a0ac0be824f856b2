/*
 * Keeps delayed push notifications in a map ordered by due time, so the front entry is the next to
 * go. An entry comes in through enqueue and leaves by being sent, from the periodic check or to
 * make room for a new one, or by being erased when an engine event shows that its recipient has
 * read the message. Each of these paths changes m_pendingBytes along with the map, and the two
 * must stay in step.
 */
#include "TextMessagePushNotificationQueue.h"

#include "Engine.h"
#include "LimitedWarning.h"
#include "PushHeldBytes.h"
#include "PushNotificationClient.h"
#include "TextMessagesUpdatedEngineEvent.h"

#include <QDateTime>
#include <QTimer>

namespace push_notification_sender_impl {

namespace {

// A recipient who reads the message within this time is not notified.
constexpr qint64 kTextMessageNotificationDelayMs = 5000;
// Due entries go at the next check, so somewhat late: one due at 6000 that a check at 5900 leaves
// behind goes at about 6400.
constexpr int kPendingNotificationsCheckIntervalMs = 500;

} // namespace

TextMessagePushNotificationQueue::TextMessagePushNotificationQueue(
    Engine* engine, PushNotificationClient* pushNotificationClient, QObject* parent)
    : QObject(parent)
    , m_pushNotificationClient(pushNotificationClient)
{
    connect(engine, &Engine::engineEvent, this, &TextMessagePushNotificationQueue::onEngineEvent);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &TextMessagePushNotificationQueue::sendPendingNotifications);
    timer->start(kPendingNotificationsCheckIntervalMs);
}

void TextMessagePushNotificationQueue::enqueue(const TextMessagePushNotification& notification)
{
    const qint64 bytes = heldBytes(notification);
    // The emptiness test ends the loop for a notification that alone exceeds the bound: it is
    // queued all the same, with nothing beside it.
    while (!m_pendingNotifications.isEmpty() && m_pendingBytes + bytes > kMaxPendingNotificationBytes) {
        warnLimited(&m_overfullLog, [] {
            return QString::number(kMaxPendingNotificationBytes / (1024 * 1024))
                + QLatin1String(" MiB of new-message notifications already wait for their delay; the one due "
                                "soonest is sent at once.");
        });
        sendFirstPendingNotification();
    }
    // QMultiMap puts a new entry in front of those with the same key.
    m_pendingNotifications.insert(currentTimeMillis() + kTextMessageNotificationDelayMs, notification);
    m_pendingBytes += bytes;
}

void TextMessagePushNotificationQueue::sendPendingNotifications()
{
    // Read once, so that entries falling due while others are being sent wait for the next check.
    const qint64 now = currentTimeMillis();
    while (!m_pendingNotifications.isEmpty() && m_pendingNotifications.firstKey() <= now) {
        sendFirstPendingNotification();
    }
}

void TextMessagePushNotificationQueue::sendFirstPendingNotification()
{
    // Taken out first: sending must not find it still queued.
    const TextMessagePushNotification notification = m_pendingNotifications.first();
    m_pendingNotifications.erase(m_pendingNotifications.begin());
    // Must subtract what enqueue added for this notification, or the count drifts from what the
    // map holds.
    m_pendingBytes -= heldBytes(notification);
    m_pushNotificationClient->send(notification);
}

void TextMessagePushNotificationQueue::onEngineEvent(const EngineEvent& engineEvent)
{
    if (!(engineEvent.type() == EngineEventType::TextMessagesUpdated)) {
        return;
    }
    const auto& updated = static_cast<const TextMessagesUpdatedEngineEvent&>(engineEvent);
    if (m_pendingNotifications.isEmpty()) {
        return;
    }
    // One pass over the waiting notifications for all the messages: read marks of a hundred
    // thousand messages come in events of hundreds, beside thousands of waiting notifications.
    const TextMessageSet& textMessages = updated.textMessages();
    m_pendingNotifications.removeIf([&](QMultiMap<qint64, TextMessagePushNotification>::iterator entry) {
        const TextMessagePushNotification& notification = entry.value();
        const TextMessage textMessage = textMessages.value(notification.textMessageId);
        // A message that the event does not carry comes back null, and its notification goes on
        // waiting.
        if (textMessage.isNull()
            || !textMessage.properties().textMessageReadTimestamps().contains(notification.userId)) {
            return false;
        }
        // Counted off here because removeIf erases the entry only after true is returned; the
        // reference is still valid.
        m_pendingBytes -= heldBytes(notification);
        return true;
    });
}

qint64 TextMessagePushNotificationQueue::currentTimeMillis() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace push_notification_sender_impl
