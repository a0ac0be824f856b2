/*
 * Carries a request id and a ResponseError from end to end; the outcome has no data of its own, so
 * the field table stays empty and the rest is left to Response.
 */
#include "AddUserToPublicRoomResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

AddUserToPublicRoomResponse::AddUserToPublicRoomResponse()
    : Response(kType)
{
}

AddUserToPublicRoomResponse::AddUserToPublicRoomResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<AddUserToPublicRoomResponse>& AddUserToPublicRoomResponse::fields()
{
    static const MessageFields<AddUserToPublicRoomResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AddUserToPublicRoomResponse)

} // namespace client_server_protocol
