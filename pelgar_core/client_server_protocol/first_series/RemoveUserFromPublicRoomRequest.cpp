/*
 * Carries the two ids that name a membership, using one field table for reading, writing and
 * printing.
 */
#include "RemoveUserFromPublicRoomRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

RemoveUserFromPublicRoomRequest::RemoveUserFromPublicRoomRequest()
    : Request(kType)
{
}

RemoveUserFromPublicRoomRequest::RemoveUserFromPublicRoomRequest(qint32 requestId, qint64 userId, qint64 roomId)
    : Request(kType, requestId)
    , m_userId(userId)
    , m_roomId(roomId)
{
}

const MessageFields<RemoveUserFromPublicRoomRequest>& RemoveUserFromPublicRoomRequest::fields()
{
    using R = RemoveUserFromPublicRoomRequest;
    // These rows fix the item order: request 7 for user 42 and room 5 travels as 7, 42, 5. Sender
    // and receiver must agree on it, since both ids are Int64.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(RemoveUserFromPublicRoomRequest)

} // namespace client_server_protocol
