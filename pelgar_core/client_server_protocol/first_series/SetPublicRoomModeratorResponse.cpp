/*
 * Answers a change of moderator rights, with the outcome held entirely by the base Response.
 */
#include "SetPublicRoomModeratorResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetPublicRoomModeratorResponse::SetPublicRoomModeratorResponse()
    : Response(kType)
{
}

SetPublicRoomModeratorResponse::SetPublicRoomModeratorResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetPublicRoomModeratorResponse>& SetPublicRoomModeratorResponse::fields()
{
    // The table stays empty since the room, user and flag of the request are not repeated.
    static const MessageFields<SetPublicRoomModeratorResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetPublicRoomModeratorResponse)

} // namespace client_server_protocol
