/*
 * Answers a change of the automatic membership setting with the request id and error of the base
 * response.
 */
#include "SetAutoAddNewUsersToRoomResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetAutoAddNewUsersToRoomResponse::SetAutoAddNewUsersToRoomResponse()
    : Response(kType)
{
}

SetAutoAddNewUsersToRoomResponse::SetAutoAddNewUsersToRoomResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetAutoAddNewUsersToRoomResponse>& SetAutoAddNewUsersToRoomResponse::fields()
{
    // The new setting is not sent back: with no rows, a client learns only whether the change
    // succeeded.
    static const MessageFields<SetAutoAddNewUsersToRoomResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetAutoAddNewUsersToRoomResponse)

} // namespace client_server_protocol
