/*
 * Declares the answer to a meeting time change, with no state beyond the request id and error in
 * Response.
 */
#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to SetMeetingDateTimeDurationRequest.
class SetMeetingDateTimeDurationResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetMeetingDateTimeDurationResponse)

    SetMeetingDateTimeDurationResponse();
    SetMeetingDateTimeDurationResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
