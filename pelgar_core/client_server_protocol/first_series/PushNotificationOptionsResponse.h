#pragma once

#include "PushNotificationOptions.h"
#include "Response.h"

namespace client_server_protocol {

// The push-notification options in force. Record bytes that do not decode fail the response; empty ones
// read as the null record.
class PushNotificationOptionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(PushNotificationOptionsResponse)

    PushNotificationOptionsResponse();
    PushNotificationOptionsResponse(
        qint32 requestId, const ResponseError& error, const PushNotificationOptions& pushNotificationOptions);

    const PushNotificationOptions& pushNotificationOptions() const { return m_pushNotificationOptions; }

private:
    PushNotificationOptions m_pushNotificationOptions;
};

} // namespace client_server_protocol
