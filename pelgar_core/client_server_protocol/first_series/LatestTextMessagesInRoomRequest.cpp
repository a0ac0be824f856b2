/*
 * Carries a room id, a lower bound on message ids and a count limit through one field table, used
 * for reading, writing and printing alike.
 */
#include "LatestTextMessagesInRoomRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

LatestTextMessagesInRoomRequest::LatestTextMessagesInRoomRequest()
    : Request(kType)
{
}

LatestTextMessagesInRoomRequest::LatestTextMessagesInRoomRequest(
    qint32 requestId, qint64 roomId, qint64 greaterThanTextMessageId, qint32 maxTextMessagesLimit)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_greaterThanTextMessageId(greaterThanTextMessageId)
    , m_maxTextMessagesLimit(maxTextMessagesLimit)
{
}

const MessageFields<LatestTextMessagesInRoomRequest>& LatestTextMessagesInRoomRequest::fields()
{
    using R = LatestTextMessagesInRoomRequest;
    // Row order is the order of the items after the request id: room id at 1, lower bound at 2,
    // limit at 3. Swapping the two Int64 rows would still compile but exchange their meanings.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_greaterThanTextMessageId, arg_item::Int64, "m_greaterThanTextMessageId" },
        { &R::m_maxTextMessagesLimit, arg_item::Int32, "m_maxTextMessagesLimit" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(LatestTextMessagesInRoomRequest)

} // namespace client_server_protocol
