#pragma once

#include "Request.h"

namespace client_server_protocol {

// Has a test push notification sent to the sender's devices or to those of all users. Other
// target numbers reach the handler unchanged. Its text labels the null flag and the id in a
// form of its own, so that even a null request prints them.
class TestPushNotificationRequest : public Request {
    PELGAR_NETWORK_MESSAGE(TestPushNotificationRequest)

    // Whose devices get the notification.
    enum Target : qint32 {
        SenderOnly = 0,
        AllUsers = 1,
    };

    TestPushNotificationRequest();
    TestPushNotificationRequest(qint32 requestId, qint32 target);

    qint32 target() const { return m_target; }

private:
    qint32 m_target = SenderOnly;
};

} // namespace client_server_protocol
