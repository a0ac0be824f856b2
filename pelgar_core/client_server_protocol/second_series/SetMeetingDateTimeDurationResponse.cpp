/*
 * Reports whether a meeting's new time was accepted, through the base response alone.
 */
#include "SetMeetingDateTimeDurationResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetMeetingDateTimeDurationResponse::SetMeetingDateTimeDurationResponse()
    : Response(kType)
{
}

// The meeting's time is not part of the answer, only the request id and the error.
SetMeetingDateTimeDurationResponse::SetMeetingDateTimeDurationResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetMeetingDateTimeDurationResponse>& SetMeetingDateTimeDurationResponse::fields()
{
    using R = SetMeetingDateTimeDurationResponse;
    // No items of its own.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetMeetingDateTimeDurationResponse)

} // namespace client_server_protocol
