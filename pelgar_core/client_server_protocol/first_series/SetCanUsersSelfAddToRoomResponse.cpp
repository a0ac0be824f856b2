/*
 * Answers a self-join change with no more than the request id and error that the base Response
 * takes.
 */
#include "SetCanUsersSelfAddToRoomResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetCanUsersSelfAddToRoomResponse::SetCanUsersSelfAddToRoomResponse()
    : Response(kType)
{
}

SetCanUsersSelfAddToRoomResponse::SetCanUsersSelfAddToRoomResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetCanUsersSelfAddToRoomResponse>& SetCanUsersSelfAddToRoomResponse::fields()
{
    // The empty table means that this response adds no arguments of its own.
    static const MessageFields<SetCanUsersSelfAddToRoomResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetCanUsersSelfAddToRoomResponse)

} // namespace client_server_protocol
