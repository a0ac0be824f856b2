/*
 * Carries a room id and the flag for leaving it by oneself, with one field table to describe both.
 */
#include "SetCanUsersSelfRemoveFromRoomRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetCanUsersSelfRemoveFromRoomRequest::SetCanUsersSelfRemoveFromRoomRequest()
    : Request(kType)
{
}

SetCanUsersSelfRemoveFromRoomRequest::SetCanUsersSelfRemoveFromRoomRequest(
    qint32 requestId, qint64 roomId, bool canUsersSelfRemoveFromRoom)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_canUsersSelfRemoveFromRoom(canUsersSelfRemoveFromRoom)
{
}

const MessageFields<SetCanUsersSelfRemoveFromRoomRequest>& SetCanUsersSelfRemoveFromRoomRequest::fields()
{
    using R = SetCanUsersSelfRemoveFromRoomRequest;
    // The entries hold member pointers, not values, so one static table can serve all instances.
    // Swapping the two entries would change the argument order that the other side expects.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_canUsersSelfRemoveFromRoom, arg_item::Bool, "m_canUsersSelfRemoveFromRoom" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetCanUsersSelfRemoveFromRoomRequest)

} // namespace client_server_protocol
