/*
 * Sends a room's text messages and attachments as two encoded byte arrays behind the request id
 * and room id. The field table drives the writing, while reading is done by hand in fromArgs,
 * because an extra item sits between the two sets. Both describe the same layout, so a change to
 * one needs the same change in the other.
 */
#include "LatestTextMessagesInRoomResponse.h"

#include "AttachmentSerializer.h"
#include "CodecItems.h"
#include "MessageFields.h"
#include "MessageItems.h"
#include "TextMessageSerializer.h"

#include <limits>
#include <source_location>

namespace client_server_protocol {

LatestTextMessagesInRoomResponse::LatestTextMessagesInRoomResponse()
    : Response(kType)
{
}

LatestTextMessagesInRoomResponse::LatestTextMessagesInRoomResponse(
    qint32 requestId, qint64 roomId, const TextMessageSet& textMessages, const AttachmentSet& attachments)
    : Response(kType, requestId, ResponseError())
    , m_roomId(roomId)
    , m_textMessages(textMessages)
    , m_attachments(attachments)
{
}

const MessageFields<LatestTextMessagesInRoomResponse>& LatestTextMessagesInRoomResponse::fields()
{
    using R = LatestTextMessagesInRoomResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::CodecItem;
    using client_server_protocol_impl::FollowedByEmptyByteArray;
    // The whole set: the frame limit, not this message, bounds it.
    constexpr int kNoCap = std::numeric_limits<int>::max();
    // The text message row writes two items, its bytes and an empty array. With no error item the
    // layout is 0 request id, 1 room id, 2 text messages, 3 placeholder, 4 attachments.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_textMessages, FollowedByEmptyByteArray<CodecItem<TextMessageSerializer, TextMessageSet, kNoCap>> {},
                "m_textMessages.size()", field_text::size },
            { &R::m_attachments, codecItem<AttachmentSerializer, AttachmentSet>, "m_attachments.size()",
                field_text::size },
        },
        { .hasErrorItem = false });
    return fields;
}

LatestTextMessagesInRoomResponse LatestTextMessagesInRoomResponse::fromArgs(const ArgList& args)
{
    // By index, stepping over the placeholder, which may be of any type but must be there.
    qint32 requestId = 0;
    qint64 roomId = 0;
    // Everything is read into locals first, so a failure halfway leaves no partly filled message
    // behind.
    QByteArray textMessageBytes;
    QByteArray attachmentBytes;
    TextMessageSet textMessages;
    AttachmentSet attachments;
    // The chain stops at the first failure, and both byte arrays are fetched before either is
    // decoded.
    if (args.getInt32(0, &requestId) && args.getInt64(1, &roomId) && args.getByteArray(2, &textMessageBytes)
        && args.getByteArray(4, &attachmentBytes)
        && TextMessageSerializer::fromByteArray(textMessageBytes, &textMessages)
        && AttachmentSerializer::fromByteArray(attachmentBytes, &attachments)) {
        return LatestTextMessagesInRoomResponse(requestId, roomId, textMessages, attachments);
    }
    // The log gets the arguments as received. The caller then gets a default response with room id
    // 0 and empty sets, even if the request id was readable.
    field_table_impl::logReadFailure(FieldLog::WrongArgs, std::source_location::current(), &args, QString());
    return LatestTextMessagesInRoomResponse();
}

// Writers only, as fromArgs is defined by hand above.
PELGAR_NETWORK_MESSAGE_WRITERS(LatestTextMessagesInRoomResponse)

} // namespace client_server_protocol
