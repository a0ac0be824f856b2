/*
 * Carries a room id and the new room name, read and written through one field table.
 */
#include "RenamePublicRoomRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

RenamePublicRoomRequest::RenamePublicRoomRequest()
    : Request(kType)
{
}

// Stores the name as given, with no trimming or check for an empty one.
RenamePublicRoomRequest::RenamePublicRoomRequest(qint32 requestId, qint64 roomId, const QString& roomName)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_roomName(roomName)
{
}

const MessageFields<RenamePublicRoomRequest>& RenamePublicRoomRequest::fields()
{
    using R = RenamePublicRoomRequest;
    // Room id first, then name; the request id is not printed.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_roomName, arg_item::String, "m_roomName" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(RenamePublicRoomRequest)

} // namespace client_server_protocol
