/*
 * Carries a room, a user and the moderator flag that the user is to have there.
 */
#include "SetPublicRoomModeratorRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetPublicRoomModeratorRequest::SetPublicRoomModeratorRequest()
    : Request(kType)
{
}

// Both ids are qint64, so swapped arguments would compile; the room comes first.
SetPublicRoomModeratorRequest::SetPublicRoomModeratorRequest(
    qint32 requestId, qint64 roomId, qint64 targetUserId, bool isModerator)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_targetUserId(targetUserId)
    , m_isModerator(isModerator)
{
}

const MessageFields<SetPublicRoomModeratorRequest>& SetPublicRoomModeratorRequest::fields()
{
    using R = SetPublicRoomModeratorRequest;
    // True grants the role and false withdraws it, so one message type serves both directions. The
    // entries keep the room before the user.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_targetUserId, arg_item::Int64, "m_targetUserId" },
        { &R::m_isModerator, arg_item::Bool, "m_isModerator" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetPublicRoomModeratorRequest)

} // namespace client_server_protocol
