/*
 * Carries a room id and an archive flag that may be missing from the arguments.
 */
#include "SetRoomArchivedRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetRoomArchivedRequest::SetRoomArchivedRequest()
    : Request(kType)
{
}

SetRoomArchivedRequest::SetRoomArchivedRequest(qint32 requestId, qint64 roomId, bool isRoomArchived)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_isRoomArchived(isRoomArchived)
{
}

const MessageFields<SetRoomArchivedRequest>& SetRoomArchivedRequest::fields()
{
    using R = SetRoomArchivedRequest;
    // The 3 counts the request id, the room id and the flag. Arguments 7, 42, true archive room
    // 42; just 7, 42 leave the flag false.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_isRoomArchived, arg_item::Bool, "m_isRoomArchived", field::optionalWithExactly(3) },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetRoomArchivedRequest)

} // namespace client_server_protocol
