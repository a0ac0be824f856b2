/*
 * Builds the request for rooms by id and describes its one member, a set of ids that travels as a
 * list of 64-bit integers.
 */
#include "RoomsByRoomIdsRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

RoomsByRoomIdsRequest::RoomsByRoomIdsRequest()
    : Request(kType)
{
}

RoomsByRoomIdsRequest::RoomsByRoomIdsRequest(qint32 requestId, const FlatSet<qint64>& roomIds)
    : Request(kType, requestId)
    , m_roomIds(roomIds)
{
}

const MessageFields<RoomsByRoomIdsRequest>& RoomsByRoomIdsRequest::fields()
{
    using R = RoomsByRoomIdsRequest;
    static const MessageFields<R> fields({
        { &R::m_roomIds, arg_item::Int64List, "m_roomIds" },
    });
    // The table is a function-local static, so the reference stays valid after the call.
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(RoomsByRoomIdsRequest)

} // namespace client_server_protocol
