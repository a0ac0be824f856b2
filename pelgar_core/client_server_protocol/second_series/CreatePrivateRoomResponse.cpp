/*
 * Builds the outcome of creating a private room. Success stores the new id beside an empty error;
 * a refusal stores the error and leaves the id at -1.
 */
#include "CreatePrivateRoomResponse.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

CreatePrivateRoomResponse::CreatePrivateRoomResponse()
    : Response(kType)
{
}

CreatePrivateRoomResponse::CreatePrivateRoomResponse(qint32 requestId, qint64 createdRoomId)
    : Response(kType, requestId, ResponseError())
    , m_createdRoomId(createdRoomId)
{
}

// The id is not set here and keeps its member initialiser, -1, the same number the field item uses
// for an absent id. Change the two together.
CreatePrivateRoomResponse::CreatePrivateRoomResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<CreatePrivateRoomResponse>& CreatePrivateRoomResponse::fields()
{
    using R = CreatePrivateRoomResponse;
    using client_server_protocol_impl::Int64OrAbsentItem;
    // A missing id, or another item in its place, reads as no room.
    static const MessageFields<R> fields({
        { &R::m_createdRoomId, Int64OrAbsentItem<-1> {}, "m_createdRoomId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CreatePrivateRoomResponse)

} // namespace client_server_protocol
