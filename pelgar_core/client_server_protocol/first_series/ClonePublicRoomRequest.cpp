/*
 * Carries the id of the room to copy and the name for the copy, and describes both in one table
 * that drives how the message is read and printed.
 */
#include "ClonePublicRoomRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

ClonePublicRoomRequest::ClonePublicRoomRequest()
    : Request(kType)
{
}

ClonePublicRoomRequest::ClonePublicRoomRequest(qint32 requestId, qint64 roomIdToBeCloned, const QString& clonedRoomName)
    : Request(kType, requestId)
    , m_roomIdToBeCloned(roomIdToBeCloned)
    , m_clonedRoomName(clonedRoomName)
{
}

const MessageFields<ClonePublicRoomRequest>& ClonePublicRoomRequest::fields()
{
    using R = ClonePublicRoomRequest;
    // Row order is item order, so swapping these rows would change what the other side reads.
    static const MessageFields<R> fields(
        {
            { &R::m_roomIdToBeCloned, arg_item::Int64, "m_roomIdToBeCloned" },
            { &R::m_clonedRoomName, arg_item::String, "m_clonedRoomName" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ClonePublicRoomRequest)

} // namespace client_server_protocol
