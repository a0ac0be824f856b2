/*
 * Builds the answer to a request for the basic private room permissions. The request id and an
 * empty error go to Response, while the record stays in this class. The table lists only the
 * record and turns the error item off, so an error set on this type would not travel.
 */
#include "BasicPrivateRoomPermissionsResponse.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

BasicPrivateRoomPermissionsResponse::BasicPrivateRoomPermissionsResponse()
    : Response(kType)
{
}

BasicPrivateRoomPermissionsResponse::BasicPrivateRoomPermissionsResponse(
    qint32 requestId, const RoomPermissions& basicPrivateRoomPermissions)
    : Response(kType, requestId, ResponseError())
    , m_basicPrivateRoomPermissions(basicPrivateRoomPermissions)
{
}

const MessageFields<BasicPrivateRoomPermissionsResponse>& BasicPrivateRoomPermissionsResponse::fields()
{
    using R = BasicPrivateRoomPermissionsResponse;
    using client_server_protocol_impl::checkedRecordItem;
    // The option must stay the same on both ends, since it changes which items make up the
    // message.
    static const MessageFields<R> fields(
        {
            { &R::m_basicPrivateRoomPermissions, checkedRecordItem<RoomPermissions>,
                "m_basicPrivateRoomPermissions.toString()" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(BasicPrivateRoomPermissionsResponse)

} // namespace client_server_protocol
