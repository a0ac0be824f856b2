/*
 * Answers with a set of text messages, written through an item type that caps their total bytes.
 * The cap acts on writing, so the sender's object still holds, and its text form still counts, the
 * messages left out.
 */
#include "TextMessagesResponse.h"

#include "MessageFields.h"
#include "MessageItems.h"
#include "TextMessageFetchItems.h"

namespace client_server_protocol {

TextMessagesResponse::TextMessagesResponse()
    : Response(kType)
{
}

// The base gets a default error, as this response has no error item to send one in.
TextMessagesResponse::TextMessagesResponse(qint32 requestId, const TextMessageSet& textMessages)
    : Response(kType, requestId, ResponseError())
    , m_textMessages(textMessages)
{
}

const MessageFields<TextMessagesResponse>& TextMessagesResponse::fields()
{
    using R = TextMessagesResponse;
    using client_server_protocol_impl::CappedTextMessagesItem;
    using client_server_protocol_impl::FollowedByEmptyByteArray;
    static const MessageFields<R> fields(
        {
            { &R::m_textMessages, FollowedByEmptyByteArray<CappedTextMessagesItem> {}, "m_textMessages.size()",
                field_text::size },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TextMessagesResponse)

} // namespace client_server_protocol
