/*
 * Declares an answer that adds no data to Response, so a request id and an error fill it.
 */
#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to SetRemoteControlEnabledRequest.
class SetRemoteControlEnabledResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetRemoteControlEnabledResponse)

    SetRemoteControlEnabledResponse();
    SetRemoteControlEnabledResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
