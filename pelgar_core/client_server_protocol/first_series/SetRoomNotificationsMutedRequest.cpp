/*
 * Carries a room id and a mute flag, where a missing flag reads as unmuted.
 */
#include "SetRoomNotificationsMutedRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetRoomNotificationsMutedRequest::SetRoomNotificationsMutedRequest()
    : Request(kType)
{
}

SetRoomNotificationsMutedRequest::SetRoomNotificationsMutedRequest(
    qint32 requestId, qint64 roomId, bool isRoomNotificationsMuted)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_isRoomNotificationsMuted(isRoomNotificationsMuted)
{
}

const MessageFields<SetRoomNotificationsMutedRequest>& SetRoomNotificationsMutedRequest::fields()
{
    using R = SetRoomNotificationsMutedRequest;
    // The length must be exactly 3, counting the request id, for the flag to be read. A further
    // entry would make the list four long and so clear the flag, unless the rule changed with it.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_isRoomNotificationsMuted, arg_item::Bool, "m_isRoomNotificationsMuted",
                field::optionalWithExactly(3) },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetRoomNotificationsMutedRequest)

} // namespace client_server_protocol
