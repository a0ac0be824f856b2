/*
 * Reports how a room's deletion ended, using only what the Response base holds.
 */
#include "DeleteRoomResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

DeleteRoomResponse::DeleteRoomResponse()
    : Response(kType)
{
}

DeleteRoomResponse::DeleteRoomResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<DeleteRoomResponse>& DeleteRoomResponse::fields()
{
    // Empty because the request id and the error belong to the base, not to this class.
    static const MessageFields<DeleteRoomResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DeleteRoomResponse)

} // namespace client_server_protocol
