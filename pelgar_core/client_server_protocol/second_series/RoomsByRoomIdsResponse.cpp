/*
 * Answers with a set of rooms and a set of user-to-room relations, in that order on the wire. The
 * rooms are coded by RoomSerializer and the relations by NetworkMessageUtil.
 */
#include "RoomsByRoomIdsResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "NetworkMessageUtil.h"
#include "RoomSerializer.h"

namespace client_server_protocol {

RoomsByRoomIdsResponse::RoomsByRoomIdsResponse()
    : Response(kType)
{
}

RoomsByRoomIdsResponse::RoomsByRoomIdsResponse(
    qint32 requestId, const RoomSet& rooms, const UserToRoomRelationSet& userToRoomRelations)
    : Response(kType, requestId, ResponseError())
    , m_rooms(rooms)
    , m_userToRoomRelations(userToRoomRelations)
{
}

// The request id is not among these fields, so two answers with equal rooms and relations can have
// the same bytes after their ids. A field that depended on the requester would break the sharing
// of prepared bytes.
const MessageFields<RoomsByRoomIdsResponse>& RoomsByRoomIdsResponse::fields()
{
    using R = RoomsByRoomIdsResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::NetworkMessageUtil;
    using client_server_protocol_impl::RoomSerializer;
    // The relations travel as a list; the set orders them and keeps one per user and room.
    static const MessageFields<R> fields(
        {
            { &R::m_rooms, codecItem<RoomSerializer, RoomSet>, "m_rooms.toString()" },
            { &R::m_userToRoomRelations, codecItem<NetworkMessageUtil, QList<UserToRoomRelation>>,
                "m_userToRoomRelations.toString()" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(RoomsByRoomIdsResponse)

} // namespace client_server_protocol
