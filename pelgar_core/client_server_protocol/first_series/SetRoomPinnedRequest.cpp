/*
 * Carries a room id and a pin flag that is read only from a full argument list.
 */
#include "SetRoomPinnedRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetRoomPinnedRequest::SetRoomPinnedRequest()
    : Request(kType)
{
}

SetRoomPinnedRequest::SetRoomPinnedRequest(qint32 requestId, qint64 roomId, bool isRoomPinned)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_isRoomPinned(isRoomPinned)
{
}

const MessageFields<SetRoomPinnedRequest>& SetRoomPinnedRequest::fields()
{
    using R = SetRoomPinnedRequest;
    // With the request id first, the flag is the third argument. A list of two is still accepted,
    // but it means unpin.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_isRoomPinned, arg_item::Bool, "m_isRoomPinned", field::optionalWithExactly(3) },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetRoomPinnedRequest)

} // namespace client_server_protocol
