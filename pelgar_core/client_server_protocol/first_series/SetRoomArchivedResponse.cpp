/*
 * Answers an archive change with only the request id and error of the base class.
 */
#include "SetRoomArchivedResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetRoomArchivedResponse::SetRoomArchivedResponse()
    : Response(kType)
{
}

SetRoomArchivedResponse::SetRoomArchivedResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetRoomArchivedResponse>& SetRoomArchivedResponse::fields()
{
    // Empty, as the archive state itself is not sent back.
    static const MessageFields<SetRoomArchivedResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetRoomArchivedResponse)

} // namespace client_server_protocol
