/*
 * Carries text message ids with optional read timestamps, and refuses lists that cannot be paired.
 */
#include "SetTextMessagesReadTimestampsRequest.h"

#include "LogRateLimiter.h"
#include "MessageFields.h"

#include <QDebug>

namespace client_server_protocol {

SetTextMessagesReadTimestampsRequest::SetTextMessagesReadTimestampsRequest()
    : Request(kType)
{
}

SetTextMessagesReadTimestampsRequest::SetTextMessagesReadTimestampsRequest(
    qint32 requestId, const QList<qint64>& textMessageIds, const QList<qint64>& readTimestamps)
    : Request(kType, requestId)
    , m_textMessageIds(textMessageIds)
    , m_readTimestamps(readTimestamps)
{
}

const MessageFields<SetTextMessagesReadTimestampsRequest>& SetTextMessagesReadTimestampsRequest::fields()
{
    using R = SetTextMessagesReadTimestampsRequest;
    // The text shows only the sizes, which keeps it short for long lists. Timestamps are read from
    // lists of at least 3 arguments, counting the request id; shorter ones leave them empty.
    static const MessageFields<R> fields({
        { &R::m_textMessageIds, arg_item::Int64List, "m_textMessageIds.size()", field_text::size },
        { &R::m_readTimestamps, arg_item::Int64List, "m_readTimestamps.size()", field_text::size,
            field::optionalFrom(3) },
    });
    return fields;
}

SetTextMessagesReadTimestampsRequest SetTextMessagesReadTimestampsRequest::fromArgs(const ArgList& args)
{
    SetTextMessagesReadTimestampsRequest message = fields().read(args);
    // An empty timestamp list is valid and means that none were sent. Otherwise the sizes must
    // match: 3 ids with 3 timestamps pass, 3 ids with 2 are refused.
    if (!message.m_readTimestamps.isEmpty() && message.m_readTimestamps.size() != message.m_textMessageIds.size()) {
        REDUV_LIMITED_CRITICAL() << "Wrong readTimestamps size";
        // Drops the ids too, so no half-filled request reaches the caller.
        return SetTextMessagesReadTimestampsRequest();
    }
    return message;
}

PELGAR_NETWORK_MESSAGE_WRITERS(SetTextMessagesReadTimestampsRequest)

} // namespace client_server_protocol
