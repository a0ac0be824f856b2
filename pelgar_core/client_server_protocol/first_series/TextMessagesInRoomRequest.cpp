/*
 * Describes a paging request that exists in two list forms, with and without a parent message. Two
 * field tables share the direction's conversions and differ only in the parent row. Reading picks
 * the table by the type of one item. Both forms fill the same members, so code that uses the
 * request need not know which one arrived.
 */
#include "TextMessagesInRoomRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

TextMessagesInRoomRequest::TextMessagesInRoomRequest()
    : Request(kType)
{
}

TextMessagesInRoomRequest::TextMessagesInRoomRequest(qint32 requestId, qint64 roomId, qint64 parentTextMessageId,
    qint64 boundaryTextMessageId, qint32 maxTextMessagesLimit, Direction direction)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_parentTextMessageId(parentTextMessageId)
    , m_boundaryTextMessageId(boundaryTextMessageId)
    , m_maxTextMessagesLimit(maxTextMessagesLimit)
    , m_direction(direction)
{
}

namespace {

// The direction travels as a Bool, true for Next; any value but Next prints as Previous.
using TextMessagesInRoomDirection = TextMessagesInRoomRequest::Direction;
// Compared with Next instead of converted to bool, which would turn any nonzero number into true.
constexpr auto kTextMessagesInRoomDirectionEncoding = field::encodeBy(
    [](TextMessagesInRoomDirection direction) { return direction == TextMessagesInRoomRequest::Next; });
// A Bool has two values, so a direction read from a list is one of the two enumerators.
constexpr auto kTextMessagesInRoomDirectionDecoding = field::decodeBy(
    [](bool isNext) { return isNext ? TextMessagesInRoomRequest::Next : TextMessagesInRoomRequest::Previous; });
constexpr auto kTextMessagesInRoomDirectionText = field_text::by([](TextMessagesInRoomDirection direction) {
    return direction == TextMessagesInRoomRequest::Next ? QStringLiteral("Next") : QStringLiteral("Previous");
});

} // namespace

// What this class writes: the parent after the room.
const MessageFields<TextMessagesInRoomRequest>& TextMessagesInRoomRequest::fields()
{
    using R = TextMessagesInRoomRequest;
    // With the request id in front, the items are: request id, room, parent, boundary, limit,
    // direction. The boundary is thus at index 3, which fromArgs relies on.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_parentTextMessageId, arg_item::Int64, "m_parentTextMessageId" },
        { &R::m_boundaryTextMessageId, arg_item::Int64, "m_boundaryTextMessageId" },
        { &R::m_maxTextMessagesLimit, arg_item::Int32, "m_maxTextMessagesLimit" },
        { &R::m_direction, arg_item::Bool, "m_direction", kTextMessagesInRoomDirectionEncoding,
            kTextMessagesInRoomDirectionDecoding, kTextMessagesInRoomDirectionText },
    });
    return fields;
}

// What older clients write: no parent, which leaves it 0, the top level.
const MessageFields<TextMessagesInRoomRequest>& TextMessagesInRoomRequest::fieldsWithoutParent()
{
    using R = TextMessagesInRoomRequest;
    // Here index 3 holds the limit: request id, room, boundary, limit, direction. Apart from the
    // missing parent, the rows must match those of fields(), or the two forms would read
    // differently.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_boundaryTextMessageId, arg_item::Int64, "m_boundaryTextMessageId" },
        { &R::m_maxTextMessagesLimit, arg_item::Int32, "m_maxTextMessagesLimit" },
        { &R::m_direction, arg_item::Bool, "m_direction", kTextMessagesInRoomDirectionEncoding,
            kTextMessagesInRoomDirectionDecoding, kTextMessagesInRoomDirectionText },
    });
    return fields;
}

TextMessagesInRoomRequest TextMessagesInRoomRequest::fromArgs(const ArgList& args)
{
    // The forms differ at item 4: the limit (Int32) without a parent, the boundary (Int64) with one.
    qint32 maxTextMessagesLimit = 0;
    // The value fetched is only a probe and is dropped; the table reads the limit again. Changing
    // the type or place of any item up to index 3 in either form would break this choice.
    if (args.getInt32(3, &maxTextMessagesLimit)) {
        return fieldsWithoutParent().read(args);
    }
    // Also takes lists that fit neither form, so their reading is judged by the full table.
    return fields().read(args);
}

PELGAR_NETWORK_MESSAGE_WRITERS(TextMessagesInRoomRequest)

} // namespace client_server_protocol
