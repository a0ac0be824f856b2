/*
 * Carries one string, the new room's name, which the constructor stores as given, even when it is
 * empty.
 */
#include "CreatePublicRoomRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

CreatePublicRoomRequest::CreatePublicRoomRequest()
    : Request(kType)
{
}

CreatePublicRoomRequest::CreatePublicRoomRequest(qint32 requestId, const QString& roomName)
    : Request(kType, requestId)
    , m_roomName(roomName)
{
}

const MessageFields<CreatePublicRoomRequest>& CreatePublicRoomRequest::fields()
{
    using R = CreatePublicRoomRequest;
    // A new member needs its own row here, or it would be neither carried nor printed.
    static const MessageFields<R> fields(
        {
            { &R::m_roomName, arg_item::String, "m_roomName" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CreatePublicRoomRequest)

} // namespace client_server_protocol
