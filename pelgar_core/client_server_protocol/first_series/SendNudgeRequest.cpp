/*
 * Builds the nudge request from a room id and the ids of the users to nudge, and describes both in
 * a shared table, the set as a list of 64-bit integers.
 */
#include "SendNudgeRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SendNudgeRequest::SendNudgeRequest()
    : Request(kType)
{
}

SendNudgeRequest::SendNudgeRequest(qint32 requestId, qint64 roomId, const FlatSet<qint64>& userIds)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_userIds(userIds)
{
}

const MessageFields<SendNudgeRequest>& SendNudgeRequest::fields()
{
    using R = SendNudgeRequest;
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_userIds, arg_item::Int64List, "m_userIds" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SendNudgeRequest)

} // namespace client_server_protocol
