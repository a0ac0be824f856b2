#pragma once

#include "PushAccessToken.h"

#include <QString>

namespace push_notification_sender_impl {

// The push-token service's own error report; code 0 is none.
struct PushTokenServiceError {
    qint32 code = 0;
    QString details;
};

// A reply of the push-token service.
struct PushTokensReply {
    PushAccessToken apnsToken;
    PushAccessToken fcmToken;
    PushTokenServiceError serverError;

    // False, logged and with the reply untouched, for a body that is not JSON; every member
    // the body lacks stays as it was (a token stays null).
    static bool fromJson(const QByteArray& body, PushTokensReply* reply);
};

} // namespace push_notification_sender_impl
