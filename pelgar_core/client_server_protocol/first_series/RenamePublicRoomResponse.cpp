/*
 * Answers a rename with no data beyond the request id and error of the base response.
 */
#include "RenamePublicRoomResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

RenamePublicRoomResponse::RenamePublicRoomResponse()
    : Response(kType)
{
}

RenamePublicRoomResponse::RenamePublicRoomResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<RenamePublicRoomResponse>& RenamePublicRoomResponse::fields()
{
    // Empty because the class adds no members of its own; a member added later needs a row here to
    // travel.
    static const MessageFields<RenamePublicRoomResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(RenamePublicRoomResponse)

} // namespace client_server_protocol
