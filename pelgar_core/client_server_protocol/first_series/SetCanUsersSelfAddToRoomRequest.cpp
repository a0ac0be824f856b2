/*
 * Carries a room id and a self-join flag, both described by the single table in fields().
 */
#include "SetCanUsersSelfAddToRoomRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetCanUsersSelfAddToRoomRequest::SetCanUsersSelfAddToRoomRequest()
    : Request(kType)
{
}

SetCanUsersSelfAddToRoomRequest::SetCanUsersSelfAddToRoomRequest(
    qint32 requestId, qint64 roomId, bool canUsersSelfAddToRoom)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_canUsersSelfAddToRoom(canUsersSelfAddToRoom)
{
}

const MessageFields<SetCanUsersSelfAddToRoomRequest>& SetCanUsersSelfAddToRoomRequest::fields()
{
    using R = SetCanUsersSelfAddToRoomRequest;
    // Built once, on the first call, and shared by all messages of this type. Keep the room id
    // ahead of the flag, since the order of the entries is the order of the arguments.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_canUsersSelfAddToRoom, arg_item::Bool, "m_canUsersSelfAddToRoom" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetCanUsersSelfAddToRoomRequest)

} // namespace client_server_protocol
