/*
 * Hands callers the concrete sender behind the abstract interface, so that they need not include
 * the implementation's header.
 */
#include "PushNotificationSender.h"

#include "impl/PushNotificationSenderImpl.h"

PushNotificationSender::PushNotificationSender(QObject* parent)
    : QObject(parent)
{
}

PushNotificationSender* PushNotificationSender::create(
    Engine* engine, QObject* parent, const PushServiceSettings& settings)
{
    return new push_notification_sender_impl::PushNotificationSenderImpl(engine, parent, settings);
}
