#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to TransmitVideoFrameRequest; it has no error item.
class TransmitVideoFrameResponse : public Response {
    PELGAR_NETWORK_MESSAGE(TransmitVideoFrameResponse)

    TransmitVideoFrameResponse();
    TransmitVideoFrameResponse(qint32 requestId);
};

} // namespace client_server_protocol
