/*
 * Carries a page size as its only field of its own, which the lists of older clients lack. The
 * table reads the size from a list of one exact length, and fromArgs prepares the value used for
 * other lengths.
 */
#include "TextMessageSummaryChecksumsRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

TextMessageSummaryChecksumsRequest::TextMessageSummaryChecksumsRequest()
    : Request(kType)
{
}

TextMessageSummaryChecksumsRequest::TextMessageSummaryChecksumsRequest(qint32 requestId, qint32 textMessagesPerPage)
    : Request(kType, requestId)
    , m_textMessagesPerPage(textMessagesPerPage)
{
}

const MessageFields<TextMessageSummaryChecksumsRequest>& TextMessageSummaryChecksumsRequest::fields()
{
    using R = TextMessageSummaryChecksumsRequest;
    // Exactly two items are the request id and the page size: from 8, 25 the size is read as 25.
    static const MessageFields<R> fields(
        {
            { &R::m_textMessagesPerPage, arg_item::Int32, "m_textMessagesPerPage", field::optionalWithExactly(2) },
        },
        { .nullFlagLabel = "isNull()" });
    return fields;
}

TextMessageSummaryChecksumsRequest TextMessageSummaryChecksumsRequest::fromArgs(const ArgList& args)
{
    // Older clients send no page size; a list of three or more items is read without it.
    TextMessageSummaryChecksumsRequest start;
    // The default constructor leaves the size at 0, so without this line a list holding just the
    // request id would ask for pages of 0 messages.
    start.m_textMessagesPerPage = kDefaultTextMessagesPerPage;
    return fields().read(args, start);
}

PELGAR_NETWORK_MESSAGE_WRITERS(TextMessageSummaryChecksumsRequest)

} // namespace client_server_protocol
