#pragma once

#include <QtGlobal>

struct CallPushNotification;
struct NudgePushNotification;
struct TextMessagePushNotification;

namespace push_notification_sender_impl {

// What a notification held in a queue takes in memory, allocation overheads included, as far as
// its fields tell: what the queues' memory bounds count.
qint64 heldBytes(const NudgePushNotification& notification);
qint64 heldBytes(const TextMessagePushNotification& notification);
qint64 heldBytes(const CallPushNotification& notification);

} // namespace push_notification_sender_impl
