/*
 * Answers a change of the self-removal setting; the outcome lies wholly in the request id and
 * error passed to the base class.
 */
#include "SetCanUsersSelfRemoveFromRoomResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetCanUsersSelfRemoveFromRoomResponse::SetCanUsersSelfRemoveFromRoomResponse()
    : Response(kType)
{
}

SetCanUsersSelfRemoveFromRoomResponse::SetCanUsersSelfRemoveFromRoomResponse(
    qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetCanUsersSelfRemoveFromRoomResponse>& SetCanUsersSelfRemoveFromRoomResponse::fields()
{
    // No entries, because the class declares no fields beyond those of Response.
    static const MessageFields<SetCanUsersSelfRemoveFromRoomResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetCanUsersSelfRemoveFromRoomResponse)

} // namespace client_server_protocol
