/*
 * Carries a user's permissions for one room, and the answer to them. The field table reads and
 * writes the items, fromArgs() adds a check of the raw record, and toString() is written apart
 * from the table because its order differs.
 */
#include "SetPersonalRoomPermissionsRequest.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

namespace client_server_protocol {

SetPersonalRoomPermissionsRequest::SetPersonalRoomPermissionsRequest()
    : Request(kType)
{
}

const MessageFields<SetPersonalRoomPermissionsRequest>& SetPersonalRoomPermissionsRequest::fields()
{
    using R = SetPersonalRoomPermissionsRequest;
    using client_server_protocol_impl::checkedRecordItem;
    // This order is the wire order; swapping the two ids would still read without an error, as
    // both are Int64, but would exchange user and room.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_personalRoomPermissions, checkedRecordItem<RoomPermissions>,
                "m_personalRoomPermissions.toString()" },
        },
        { .printsRequestId = false });
    return fields;
}

SetPersonalRoomPermissionsRequest SetPersonalRoomPermissionsRequest::fromArgs(const ArgList& args)
{
    SetPersonalRoomPermissionsRequest request = fields().read(args);
    QByteArray record;
    // The record is at 3 here, behind the user id at 1 and the room id at 2. Keep the number in
    // step with the table.
    if (!request.isNull() && args.getByteArray(3, &record)) {
        request.m_hasUndefinedPermissionState = client_server_protocol_impl::hasUndefinedPermissionState(record);
    }
    return request;
}

ArgList SetPersonalRoomPermissionsRequest::toArgs() const
{
    return fields().toArgs(*this);
}

// The room before the user, unlike the items.
QString SetPersonalRoomPermissionsRequest::toString() const
{
    // A field added to the table does not appear here by itself. The request id is left out, as
    // the table's option also asks.
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(SetPersonalRoomPermissionsRequest))
        .add(QStringLiteral("m_isNull"), isNull())
        .add(QStringLiteral("m_roomId"), QString::number(m_roomId))
        .add(QStringLiteral("m_userId"), QString::number(m_userId))
        .add(QStringLiteral("m_personalRoomPermissions.toString()"), m_personalRoomPermissions.toString())
        .toString();
}

SetPersonalRoomPermissionsResponse::SetPersonalRoomPermissionsResponse()
    : Response(kType)
{
}

SetPersonalRoomPermissionsResponse::SetPersonalRoomPermissionsResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetPersonalRoomPermissionsResponse>& SetPersonalRoomPermissionsResponse::fields()
{
    using R = SetPersonalRoomPermissionsResponse;
    // The answer repeats neither id.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetPersonalRoomPermissionsResponse)

} // namespace client_server_protocol
