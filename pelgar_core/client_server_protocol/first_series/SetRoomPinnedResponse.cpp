/*
 * Answers a pin change with only the base class's request id and error.
 */
#include "SetRoomPinnedResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetRoomPinnedResponse::SetRoomPinnedResponse()
    : Response(kType)
{
}

SetRoomPinnedResponse::SetRoomPinnedResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetRoomPinnedResponse>& SetRoomPinnedResponse::fields()
{
    // Empty, as the pin state itself is not sent back.
    static const MessageFields<SetRoomPinnedResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetRoomPinnedResponse)

} // namespace client_server_protocol
