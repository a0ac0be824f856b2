/*
 * Builds the request that carries the new basic permissions of public rooms, and describes them as
 * one checked record in a shared table.
 */
#include "SetBasicPublicRoomPermissionsRequest.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

SetBasicPublicRoomPermissionsRequest::SetBasicPublicRoomPermissionsRequest()
    : Request(kType)
{
}

// Stores the record without checking it; the check in the table's item applies to bytes that are
// read.
SetBasicPublicRoomPermissionsRequest::SetBasicPublicRoomPermissionsRequest(
    qint32 requestId, const RoomPermissions& basicPublicRoomPermissions)
    : Request(kType, requestId)
    , m_basicPublicRoomPermissions(basicPublicRoomPermissions)
{
}

const MessageFields<SetBasicPublicRoomPermissionsRequest>& SetBasicPublicRoomPermissionsRequest::fields()
{
    using R = SetBasicPublicRoomPermissionsRequest;
    using client_server_protocol_impl::checkedRecordItem;
    // Names the member in the label because the printed text would otherwise not show which kind
    // of room the RoomPermissions record is for.
    static const MessageFields<R> fields(
        {
            { &R::m_basicPublicRoomPermissions, checkedRecordItem<RoomPermissions>,
                "m_basicPublicRoomPermissions.toString()" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetBasicPublicRoomPermissionsRequest)

} // namespace client_server_protocol
