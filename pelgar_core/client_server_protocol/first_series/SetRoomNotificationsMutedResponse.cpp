/*
 * Answers a mute change; whether it worked is told by the error that the base Response keeps.
 */
#include "SetRoomNotificationsMutedResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetRoomNotificationsMutedResponse::SetRoomNotificationsMutedResponse()
    : Response(kType)
{
}

SetRoomNotificationsMutedResponse::SetRoomNotificationsMutedResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetRoomNotificationsMutedResponse>& SetRoomNotificationsMutedResponse::fields()
{
    // No entries: the response does not repeat the room or its new mute state.
    static const MessageFields<SetRoomNotificationsMutedResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetRoomNotificationsMutedResponse)

} // namespace client_server_protocol
