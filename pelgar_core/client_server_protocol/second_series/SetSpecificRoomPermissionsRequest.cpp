/*
 * Maps a room id and a permissions record to message items, and the answer to an empty table.
 * Reading needs a second step here, so the request defines fromArgs itself and takes only the
 * writers from the macro.
 */
#include "SetSpecificRoomPermissionsRequest.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

SetSpecificRoomPermissionsRequest::SetSpecificRoomPermissionsRequest()
    : Request(kType)
{
}

const MessageFields<SetSpecificRoomPermissionsRequest>& SetSpecificRoomPermissionsRequest::fields()
{
    using R = SetSpecificRoomPermissionsRequest;
    using client_server_protocol_impl::checkedRecordItem;
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_specificRoomPermissions, checkedRecordItem<RoomPermissions>,
                "m_specificRoomPermissions.toString()" },
        },
        { .printsRequestId = false });
    return fields;
}

// Reads the fields through the table, then looks at the raw record again, because the decoded
// RoomPermissions holds Inherited for an undefined state and no longer shows the difference.
SetSpecificRoomPermissionsRequest SetSpecificRoomPermissionsRequest::fromArgs(const ArgList& args)
{
    SetSpecificRoomPermissionsRequest request = fields().read(args);
    QByteArray record;
    // Item 2 is the record that the second table row has decoded, so a row put before it would
    // shift this index. For a null request, or when the bytes can't be fetched, the flag stays
    // false.
    if (!request.isNull() && args.getByteArray(2, &record)) {
        request.m_hasUndefinedPermissionState = client_server_protocol_impl::hasUndefinedPermissionState(record);
    }
    return request;
}

PELGAR_NETWORK_MESSAGE_WRITERS(SetSpecificRoomPermissionsRequest)

SetSpecificRoomPermissionsResponse::SetSpecificRoomPermissionsResponse()
    : Response(kType)
{
}

SetSpecificRoomPermissionsResponse::SetSpecificRoomPermissionsResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetSpecificRoomPermissionsResponse>& SetSpecificRoomPermissionsResponse::fields()
{
    using R = SetSpecificRoomPermissionsResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetSpecificRoomPermissionsResponse)

} // namespace client_server_protocol
