#pragma once

#include <QByteArray>
#include <QDateTime>

namespace push_notification_sender_impl {

// The access token of one push service as the push-token service issued it.
struct PushAccessToken {
    bool isNull = true;
    QByteArray accessToken;
    QDateTime expirationTime;
};

} // namespace push_notification_sender_impl
