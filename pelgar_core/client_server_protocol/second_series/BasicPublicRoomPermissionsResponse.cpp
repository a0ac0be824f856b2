/*
 * Builds the answer that carries the basic public room permissions. Response keeps the request id
 * and an empty error, and this class adds the record. The field table names that record alone and
 * excludes the error item, which matches the lack of a constructor taking an error.
 */
#include "BasicPublicRoomPermissionsResponse.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

BasicPublicRoomPermissionsResponse::BasicPublicRoomPermissionsResponse()
    : Response(kType)
{
}

BasicPublicRoomPermissionsResponse::BasicPublicRoomPermissionsResponse(
    qint32 requestId, const RoomPermissions& basicPublicRoomPermissions)
    : Response(kType, requestId, ResponseError())
    , m_basicPublicRoomPermissions(basicPublicRoomPermissions)
{
}

const MessageFields<BasicPublicRoomPermissionsResponse>& BasicPublicRoomPermissionsResponse::fields()
{
    using R = BasicPublicRoomPermissionsResponse;
    using client_server_protocol_impl::checkedRecordItem;
    // The entry is a pointer to member, so one table can serve any instance of the class.
    static const MessageFields<R> fields(
        {
            { &R::m_basicPublicRoomPermissions, checkedRecordItem<RoomPermissions>,
                "m_basicPublicRoomPermissions.toString()" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(BasicPublicRoomPermissionsResponse)

} // namespace client_server_protocol
