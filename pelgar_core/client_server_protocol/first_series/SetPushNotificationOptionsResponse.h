#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of replacing the push-notification options.
class SetPushNotificationOptionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetPushNotificationOptionsResponse)

    SetPushNotificationOptionsResponse();
    SetPushNotificationOptionsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
