/*
 * Carries a page of messages with their attachments and reply counts as three separate collections
 * beside the room and parent ids. The constructor copies them without checking that they match, so
 * the caller must pass attachments and counts that belong to the messages. The table in fields()
 * encodes the collections whole but gives only their sizes as text.
 */
#include "TextMessagesInRoomResponse.h"

#include "AttachmentSerializer.h"
#include "CodecItems.h"
#include "MessageFields.h"
#include "MessageItems.h"
#include "TextMessageSerializer.h"

#include <limits>

namespace client_server_protocol {

TextMessagesInRoomResponse::TextMessagesInRoomResponse()
    : Response(kType)
{
}

// The reply counts are keyed by message id, not by position in the set.
TextMessagesInRoomResponse::TextMessagesInRoomResponse(qint32 requestId, qint64 roomId, qint64 parentMessageId,
    const TextMessageSet& textMessages, const AttachmentSet& attachments,
    const QMap<qint64, int>& commentCountByMessageId)
    : Response(kType, requestId, ResponseError())
    , m_roomId(roomId)
    , m_parentMessageId(parentMessageId)
    , m_textMessages(textMessages)
    , m_attachments(attachments)
    , m_commentCountByMessageId(commentCountByMessageId)
{
}

const MessageFields<TextMessagesInRoomResponse>& TextMessagesInRoomResponse::fields()
{
    using R = TextMessagesInRoomResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::commentCountsItem;
    // The whole set: the frame limit, not this message, bounds it.
    constexpr int kNoCap = std::numeric_limits<int>::max();
    // Only the message set is given kNoCap; the attachment codec keeps its default template
    // arguments. With field_text::size, a page of 50 messages shows as 50 rather than as its
    // contents.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_parentMessageId, arg_item::Int64, "m_parentMessageId" },
            { &R::m_textMessages, codecItem<TextMessageSerializer, TextMessageSet, kNoCap>, "m_textMessages.size()",
                field_text::size },
            { &R::m_attachments, codecItem<AttachmentSerializer, AttachmentSet>, "m_attachments.size()",
                field_text::size },
            { &R::m_commentCountByMessageId, commentCountsItem, "m_commentCountByMessageId.size()", field_text::size },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TextMessagesInRoomResponse)

} // namespace client_server_protocol
