#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a test push notification.
class TestPushNotificationResponse : public Response {
    PELGAR_NETWORK_MESSAGE(TestPushNotificationResponse)

    TestPushNotificationResponse();
    TestPushNotificationResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
