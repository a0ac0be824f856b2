/*
 * Declares an answer that adds no data to Response.
 */
#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to KeyFrameForScreenSharingRequiredRequest.
class KeyFrameForScreenSharingRequiredResponse : public Response {
    PELGAR_NETWORK_MESSAGE(KeyFrameForScreenSharingRequiredResponse)

    KeyFrameForScreenSharingRequiredResponse();
    // Both arguments go to the base unchanged; there is nothing else to set.
    KeyFrameForScreenSharingRequiredResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
