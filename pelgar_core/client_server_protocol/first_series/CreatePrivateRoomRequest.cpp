/*
 * Asks for a private room by naming only the other user; the sender is not among the fields and
 * has to be known from elsewhere.
 */
#include "CreatePrivateRoomRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

CreatePrivateRoomRequest::CreatePrivateRoomRequest()
    : Request(kType)
{
}

CreatePrivateRoomRequest::CreatePrivateRoomRequest(qint32 requestId, qint64 userId)
    : Request(kType, requestId)
    , m_userId(userId)
{
}

const MessageFields<CreatePrivateRoomRequest>& CreatePrivateRoomRequest::fields()
{
    using R = CreatePrivateRoomRequest;
    // Built once, on the first call, then shared by the messages of this class.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CreatePrivateRoomRequest)

} // namespace client_server_protocol
