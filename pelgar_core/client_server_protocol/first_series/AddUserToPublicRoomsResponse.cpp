/*
 * Reports an outcome together with the room ids it covers, which one table entry describes as a
 * list of 64-bit integers.
 */
#include "AddUserToPublicRoomsResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

AddUserToPublicRoomsResponse::AddUserToPublicRoomsResponse()
    : Response(kType)
{
}

AddUserToPublicRoomsResponse::AddUserToPublicRoomsResponse(
    qint32 requestId, const ResponseError& error, const QList<qint64>& userAddedToRoomIds)
    : Response(kType, requestId, error)
    , m_userAddedToRoomIds(userAddedToRoomIds)
{
}

// Leaves the room list empty, for an outcome that has no rooms to name.
AddUserToPublicRoomsResponse::AddUserToPublicRoomsResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<AddUserToPublicRoomsResponse>& AddUserToPublicRoomsResponse::fields()
{
    using R = AddUserToPublicRoomsResponse;
    // Holds just the item this class adds; the request id and the error belong to Response.
    static const MessageFields<R> fields({
        { &R::m_userAddedToRoomIds, arg_item::Int64List, "m_userAddedToRoomIds" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AddUserToPublicRoomsResponse)

} // namespace client_server_protocol
