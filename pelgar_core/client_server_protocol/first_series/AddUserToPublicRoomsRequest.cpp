/*
 * Ties each member to its item type and its printed name in one table, the user id before the room
 * ids.
 */
#include "AddUserToPublicRoomsRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

AddUserToPublicRoomsRequest::AddUserToPublicRoomsRequest()
    : Request(kType)
{
}

AddUserToPublicRoomsRequest::AddUserToPublicRoomsRequest(
    qint32 requestId, qint64 userId, const FlatSet<qint64>& roomIds)
    : Request(kType, requestId)
    , m_userId(userId)
    , m_roomIds(roomIds)
{
}

const MessageFields<AddUserToPublicRoomsRequest>& AddUserToPublicRoomsRequest::fields()
{
    using R = AddUserToPublicRoomsRequest;
    // Built on the first call and then shared by the messages of this type. The option leaves the
    // request id out of the printed text.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_roomIds, arg_item::Int64List, "m_roomIds" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AddUserToPublicRoomsRequest)

} // namespace client_server_protocol
