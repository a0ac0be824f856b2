/*
 * Answers with the request id and an error alone, both kept by the base class.
 */
#include "RemoveUserFromPublicRoomResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

RemoveUserFromPublicRoomResponse::RemoveUserFromPublicRoomResponse()
    : Response(kType)
{
}

RemoveUserFromPublicRoomResponse::RemoveUserFromPublicRoomResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<RemoveUserFromPublicRoomResponse>& RemoveUserFromPublicRoomResponse::fields()
{
    // Nothing to list for this class; the default options leave the error item in place, and it
    // carries the whole outcome.
    static const MessageFields<RemoveUserFromPublicRoomResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(RemoveUserFromPublicRoomResponse)

} // namespace client_server_protocol
