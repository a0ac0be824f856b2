/*
 * Answers a clone request with either the new room's id or an error, through a separate
 * constructor for each case.
 */
#include "ClonePublicRoomResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

ClonePublicRoomResponse::ClonePublicRoomResponse()
    : Response(kType)
{
}

ClonePublicRoomResponse::ClonePublicRoomResponse(qint32 requestId, qint64 createdRoomId)
    : Response(kType, requestId, ResponseError())
    , m_createdRoomId(createdRoomId)
{
}

// Sets no room id, so the member keeps its initial -1 and the table's one row still has a defined
// value.
ClonePublicRoomResponse::ClonePublicRoomResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<ClonePublicRoomResponse>& ClonePublicRoomResponse::fields()
{
    using R = ClonePublicRoomResponse;
    static const MessageFields<R> fields({
        { &R::m_createdRoomId, arg_item::Int64, "m_createdRoomId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ClonePublicRoomResponse)

} // namespace client_server_protocol
