/*
 * Asks for text messages by a list of ids that travels as a single packed item. The list read back
 * may differ from the one given: 5, 2, 5 arrives as 2, 5.
 */
#include "TextMessagesRequest.h"

#include "MessageFields.h"
#include "TextMessageFetchItems.h"

namespace client_server_protocol {

TextMessagesRequest::TextMessagesRequest()
    : Request(kType)
{
}

// Keeps the ids as given, so on the sending side they may be unsorted or repeated.
TextMessagesRequest::TextMessagesRequest(qint32 requestId, const QList<qint64>& textMessageIds)
    : Request(kType, requestId)
    , m_textMessageIds(textMessageIds)
{
}

const MessageFields<TextMessagesRequest>& TextMessagesRequest::fields()
{
    using R = TextMessagesRequest;
    using client_server_protocol_impl::packedIdsItem;
    static const MessageFields<R> fields({
        { &R::m_textMessageIds, packedIdsItem, "m_textMessageIds.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TextMessagesRequest)

} // namespace client_server_protocol
