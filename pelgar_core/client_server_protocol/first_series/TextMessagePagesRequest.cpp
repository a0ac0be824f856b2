/*
 * Carries a room id and a page size, the latter absent from the lists of older clients. The field
 * table decides whether the size is read, and fromArgs supplies the value that stands when it is
 * not.
 */
#include "TextMessagePagesRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

TextMessagePagesRequest::TextMessagePagesRequest()
    : Request(kType)
{
}

TextMessagePagesRequest::TextMessagePagesRequest(qint32 requestId, qint64 roomId, qint32 textMessagesPerPage)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_textMessagesPerPage(textMessagesPerPage)
{
}

const MessageFields<TextMessagePagesRequest>& TextMessagePagesRequest::fields()
{
    using R = TextMessagePagesRequest;
    // Exactly three items are the request id, the room and the page size.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_textMessagesPerPage, arg_item::Int32, "m_textMessagesPerPage", field::optionalWithExactly(3) },
        },
        { .nullFlagLabel = "isNull()" });
    return fields;
}

TextMessagePagesRequest TextMessagePagesRequest::fromArgs(const ArgList& args)
{
    // Older clients send no page size; a list of four or more items is read without it.
    TextMessagePagesRequest start;
    // Has to precede the read, which starts from this object: a list of request id and room alone
    // then gives 10, not the member's initial 0.
    start.m_textMessagesPerPage = kDefaultTextMessagesPerPage;
    return fields().read(args, start);
}

PELGAR_NETWORK_MESSAGE_WRITERS(TextMessagePagesRequest)

} // namespace client_server_protocol
