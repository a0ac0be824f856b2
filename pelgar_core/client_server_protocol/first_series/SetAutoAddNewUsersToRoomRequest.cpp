/*
 * Builds the request that switches automatic membership of new users on or off for one room, and
 * describes the room id and the switch in a shared table.
 */
#include "SetAutoAddNewUsersToRoomRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetAutoAddNewUsersToRoomRequest::SetAutoAddNewUsersToRoomRequest()
    : Request(kType)
{
}

SetAutoAddNewUsersToRoomRequest::SetAutoAddNewUsersToRoomRequest(
    qint32 requestId, qint64 roomId, bool autoAddNewUsersToRoom)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_autoAddNewUsersToRoom(autoAddNewUsersToRoom)
{
}

const MessageFields<SetAutoAddNewUsersToRoomRequest>& SetAutoAddNewUsersToRoomRequest::fields()
{
    using R = SetAutoAddNewUsersToRoomRequest;
    // The default of the switch is false, so a default-constructed request would mean off for room
    // 0. printsRequestId keeps the request id out of the printed text.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_autoAddNewUsersToRoom, arg_item::Bool, "m_autoAddNewUsersToRoom" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetAutoAddNewUsersToRoomRequest)

} // namespace client_server_protocol
