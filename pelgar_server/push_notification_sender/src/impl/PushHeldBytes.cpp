#include "PushHeldBytes.h"

#include "CallPushNotification.h"
#include "NudgePushNotification.h"
#include "TextMessagePushNotification.h"

namespace push_notification_sender_impl {

namespace {

// A string's header and the heap block's own bookkeeping beside its characters.
constexpr qint64 kStringOverhead = 32;
// The record itself and the queue's share of each entry besides it.
constexpr qint64 kEntryOverhead = 192;

qint64 textBytes(const QString& text)
{
    return kStringOverhead + text.size() * qint64(sizeof(QChar));
}

qint64 textBytes(const QByteArray& bytes)
{
    return kStringOverhead + bytes.size();
}

template <typename Notification> qint64 commonBytes(const Notification& notification)
{
    return kEntryOverhead + textBytes(notification.deviceToken) + textBytes(notification.serverId)
        + textBytes(notification.encryptionKey);
}

} // namespace

qint64 heldBytes(const NudgePushNotification& notification)
{
    return commonBytes(notification) + textBytes(notification.title) + textBytes(notification.body);
}

qint64 heldBytes(const TextMessagePushNotification& notification)
{
    return commonBytes(notification) + textBytes(notification.title) + textBytes(notification.body);
}

qint64 heldBytes(const CallPushNotification& notification)
{
    return commonBytes(notification) + textBytes(notification.callId) + textBytes(notification.callerUserName);
}

} // namespace push_notification_sender_impl
