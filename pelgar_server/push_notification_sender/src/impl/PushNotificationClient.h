#pragma once

#include <QObject>

struct CallPushNotification;
struct NudgePushNotification;
struct PushServiceSettings;
struct TextMessagePushNotification;

namespace push_notification_sender_impl {

class ApnsClient;
class FcmClient;
class PushTokenManager;

// Passes each notification to the push service of the recipient's kind of device: Firebase for
// Android, Apple for iOS; other kinds get nothing.
class PushNotificationClient : public QObject {
public:
    PushNotificationClient(PushTokenManager* pushTokenManager, QObject* parent, const PushServiceSettings& settings);

    virtual void send(const NudgePushNotification& notification);
    virtual void send(const TextMessagePushNotification& notification);
    virtual void send(const CallPushNotification& notification);

private:
    template <typename Notification> void route(const Notification& notification);

    ApnsClient* m_apnsClient;
    FcmClient* m_fcmClient;
};

} // namespace push_notification_sender_impl
