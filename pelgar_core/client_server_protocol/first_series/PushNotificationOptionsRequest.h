#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the push-notification options in force.
class PushNotificationOptionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(PushNotificationOptionsRequest)

    PushNotificationOptionsRequest();
    explicit PushNotificationOptionsRequest(qint32 requestId);
};

} // namespace client_server_protocol
