/*
 * Builds the request that carries the new basic permissions of private rooms, and describes them
 * as one checked record in a shared table.
 */
#include "SetBasicPrivateRoomPermissionsRequest.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

SetBasicPrivateRoomPermissionsRequest::SetBasicPrivateRoomPermissionsRequest()
    : Request(kType)
{
}

// Takes no room id, since the permissions apply to private rooms as a group.
SetBasicPrivateRoomPermissionsRequest::SetBasicPrivateRoomPermissionsRequest(
    qint32 requestId, const RoomPermissions& basicPrivateRoomPermissions)
    : Request(kType, requestId)
    , m_basicPrivateRoomPermissions(basicPrivateRoomPermissions)
{
}

const MessageFields<SetBasicPrivateRoomPermissionsRequest>& SetBasicPrivateRoomPermissionsRequest::fields()
{
    using R = SetBasicPrivateRoomPermissionsRequest;
    using client_server_protocol_impl::checkedRecordItem;
    // Has the same layout as the request for public rooms, one RoomPermissions record, so only the
    // message type tells the two apart.
    static const MessageFields<R> fields(
        {
            { &R::m_basicPrivateRoomPermissions, checkedRecordItem<RoomPermissions>,
                "m_basicPrivateRoomPermissions.toString()" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetBasicPrivateRoomPermissionsRequest)

} // namespace client_server_protocol
