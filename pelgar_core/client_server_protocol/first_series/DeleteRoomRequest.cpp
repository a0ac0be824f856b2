/*
 * Names the room to delete by its id and states nothing about the room's contents.
 */
#include "DeleteRoomRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

DeleteRoomRequest::DeleteRoomRequest()
    : Request(kType)
{
}

DeleteRoomRequest::DeleteRoomRequest(qint32 requestId, qint64 roomId)
    : Request(kType, requestId)
    , m_roomId(roomId)
{
}

const MessageFields<DeleteRoomRequest>& DeleteRoomRequest::fields()
{
    using R = DeleteRoomRequest;
    // The table is static, so it is built on the first call and the returned reference stays valid
    // afterwards.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DeleteRoomRequest)

} // namespace client_server_protocol
