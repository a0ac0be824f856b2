#include "CreatePublicRoomResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

CreatePublicRoomResponse::CreatePublicRoomResponse()
    : Response(kType)
{
}

CreatePublicRoomResponse::CreatePublicRoomResponse(qint32 requestId, qint64 createdRoomId)
    : Response(kType, requestId, ResponseError())
    , m_createdRoomId(createdRoomId)
{
}

// Leaves the id at its initial -1, so a refusal carries both the error and -1.
CreatePublicRoomResponse::CreatePublicRoomResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<CreatePublicRoomResponse>& CreatePublicRoomResponse::fields()
{
    using R = CreatePublicRoomResponse;
    static const MessageFields<R> fields({
        { &R::m_createdRoomId, arg_item::Int64, "m_createdRoomId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CreatePublicRoomResponse)

} // namespace client_server_protocol
