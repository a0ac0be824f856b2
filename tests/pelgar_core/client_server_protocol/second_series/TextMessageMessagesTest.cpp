/*
 * Checks how text message responses, events and the typing broadcast pass between bytes and
 * objects. Case rows start from raw items: the message is read, printed and written back, or
 * refused with the listed log lines. Built rows start from a constructor call and state the
 * expected bytes and text. The helpers give one sample message both as items and as an object with
 * the same values, so a change to one form has to be made in the other.
 */
#include "CreateTextMessageResponse.h"
#include "TextMessageCreatedEvent.h"
#include "TextMessageDeletedEvent.h"
#include "TextMessageIdToLastModifiedResponse.h"
#include "TextMessagePagesResponse.h"
#include "TextMessageSummaryChecksumsResponse.h"
#include "TextMessageUpdatedEvent.h"
#include "TextMessagesInRoomResponse.h"
#include "TypingStateBroadcast.h"
#include "UpdateTextMessageResponse.h"

#include "MessageTesting.h"

namespace text_message_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

const ResponseError kGone(ResponseErrorCode::ClientError, QStringLiteral("Gone."));
// Carries the m_error= label because it stands where noError() would in an expected text. It
// repeats the code and wording of kGone, so the two constants change together.
const QString kGoneText = QStringLiteral("m_error=ResponseError[m_errorCode.name()=ClientError, m_errorText=Gone.]");

// Fields of one message as typed items, in the order they are written. The result has no frame of
// its own: an event wraps it once, a list wraps each message and then the whole list.
QByteArray textMessageItems(qint64 id)
{
    // The int16 0 matches TextMessageType::Regular and the int8 1 matches
    // TextMarkupType::TextPlain in textMessage(). The properties bytes come from
    // TextMessageProperties itself, so a change to its default form also shifts the lengths in
    // inRoomRefusal().
    return int64(id) + int64(3) + int64(5) + int64(0) + int16(0) + int8(1) + string(QStringLiteral("hi"))
        + byteArray(TextMessageProperties().toByteArray()) + int64(1000) + int64(2000);
}
// Object counterpart of textMessageItems(). Expected texts call its toString(), so the rows pin
// where a message is printed, not how TextMessage prints itself.
TextMessage textMessage(qint64 id)
{
    return TextMessage(id, 3, 5, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("hi"),
        TextMessageProperties(), 1000, 2000);
}

QByteArray attachmentItems(qint64 id)
{
    return int64(id) + int64(7) + int64(5) + int8(15) + string(QStringLiteral("a.txt")) + int64(12) + byteArray("\x01")
        + byteArray(AttachmentProperties().toByteArray()) + int64(1000) + int64(2000);
}

// One map entry as 16 raw bytes. Unlike int64(), which puts a type byte in front, littleEndian()
// writes the number alone, so entries are simply joined: idToId(4, 1000) + idToId(9, 2500) is 32
// bytes and prints as [4:1000, 9:2500]. A payload of 8 bytes is half an entry, and its row expects
// a refusal.
QByteArray idToId(qint64 key, qint64 value)
{
    return littleEndian<qint64>(key) + littleEndian<qint64>(value);
}

// The comment counts of a page: the count, then id and count per message.
QByteArray commentCounts(qint32 count, const QByteArray& pairs)
{
    // The count is written as given, not derived from the pairs, so a row can claim 2 entries and
    // supply one. That item holds 19 bytes: 5 for the Int32 count, 9 for the Int64 id and 5 for
    // the Int32 number of comments.
    return byteArray(int32(count) + pairs);
}

// The counts argument is appended unwrapped and has to be a whole item already. That keeps two
// failures apart: byteArray({}) is an item that is present but empty, while {} leaves the item
// out.
QByteArray inRoomBody(const QByteArray& counts)
{
    return int32(5) + int64(5) + int64(0) + byteArray(byteArray(textMessageItems(7)))
        + byteArray(byteArray(attachmentItems(4))) + counts;
}
// The size counts distinct message ids, not pairs sent: two pairs for message 7 still expect 1.
QString inRoomText(int commentCountSize)
{
    return "TextMessagesInRoomResponse[m_requestId=5, " + noError()
        + QStringLiteral(", m_roomId=5, m_parentMessageId=0, m_textMessages.size()=1, m_attachments.size()=1, "
                         "m_commentCountByMessageId.size()=%1]")
              .arg(commentCountSize);
}

// The log line of a page whose comment counts do not read: the list up to the attachments,
// then the given last items.
QString inRoomRefusal(const char* lastItems)
{
    // Long byte arrays show their length and their first and last three bytes as signed numbers.
    // The message list is 192 bytes: type byte 24, four length bytes and the 187 bytes of message
    // 7, where 187 as a signed byte is -69. The attachment list is 5 + 87 = 92 likewise. A change
    // in the length of either items helper must be carried over here. The last items bring their
    // own leading comma, so an empty string just closes the list.
    return QStringLiteral("Wrong args: \"ArgList[Int32:5, Int64:5, Int64:0, ByteArray(192)[24, -69, 0 .. 0, 0, 0], "
                          "ByteArray(92)[24, 87, 0 .. 0, 0, 0]%1]\"")
        .arg(QLatin1String(lastItems));
}

} // namespace

// GoogleTest binds a fixture to one parameter type, so Case and Built rows need a class each.
class TextMessageMessageTest : public testing::TestWithParam<Case> { };
class BuiltTextMessageMessageTest : public testing::TestWithParam<Built> { };

TEST_P(TextMessageMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// A row with {} as its text expects a refusal; where it lists two log lines, the inner complaint
// precedes the one about the outer list. Bytes after the logs are the written form when it differs
// from the input. Counts of 2 and then 3 for message 7 come back as one pair with 3, and a created
// event gets an empty second item even if an Int64 stood there. With no edited message the typing
// text shows -1, whereas 0 is kept as an id.
INSTANTIATE_TEST_SUITE_P(TextMessageMessages, TextMessageMessageTest,
    testing::Values(
        // Synchronisation.
        Case { "summary checksums", Type::TextMessageSummaryChecksumsResponse,
            int32(5) + byteArray(int64(1) + byteArray("\xab\xcd") + int64(4) + byteArray("\x01")),
            "TextMessageSummaryChecksumsResponse[m_requestId=5, " + noError()
                + ", m_roomIdToChecksumMap={1:abcd, 4:01}]" },
        Case { "summary checksums of a user without rooms", Type::TextMessageSummaryChecksumsResponse,
            int32(5) + byteArray({}),
            "TextMessageSummaryChecksumsResponse[m_requestId=5, " + noError() + ", m_roomIdToChecksumMap={}]" },
        Case { "summary checksums of an odd list", Type::TextMessageSummaryChecksumsResponse,
            int32(5) + byteArray(int64(1)), {},
            { "Wrong args: \"ArgList[Int64:1]\"",
                "Wrong args: \"ArgList[Int32:5, ByteArray(9)[8, 1, 0 .. 0, 0, 0]]\"" } },
        Case { "pages", Type::TextMessagePagesResponse,
            int32(5) + int64(9) + byteArray(byteArray(int64(1) + int64(100) + byteArray("\x0a\x0b"))),
            "TextMessagePagesResponse[m_requestId=5, " + noError()
                + ", m_roomId=9, m_textMessagePages=EntityPageList[{1-100:0a0b}]]" },
        Case { "last-modified times", Type::TextMessageIdToLastModifiedResponse,
            int32(5) + int64(9) + int64(1) + int64(100) + byteArray(idToId(4, 1000) + idToId(9, 2500)),
            "TextMessageIdToLastModifiedResponse[m_requestId=5, " + noError()
                + ", m_roomId=9, m_requestedTextMessageIdRange=EntityIdRange[1..100], "
                  "m_textMessageIdToLastModifiedMap=EntityIdToLastModifiedMap[4:1000, 9:2500]]" },
        Case { "no last-modified times in the range", Type::TextMessageIdToLastModifiedResponse,
            int32(5) + int64(9) + int64(1) + int64(100) + byteArray({}),
            "TextMessageIdToLastModifiedResponse[m_requestId=5, " + noError()
                + ", m_roomId=9, m_requestedTextMessageIdRange=EntityIdRange[1..100], "
                  "m_textMessageIdToLastModifiedMap=EntityIdToLastModifiedMap[]]" },
        Case { "last-modified times of 8 bytes", Type::TextMessageIdToLastModifiedResponse,
            int32(5) + int64(9) + int64(1) + int64(100) + byteArray(littleEndian<qint64>(4)), {},
            { "Invalid byteArray.length(): 8",
                "Wrong args: \"ArgList[Int32:5, Int64:9, Int64:1, Int64:100, ByteArray(8)[4, 0, 0 .. 0, 0, 0]]\"" } },
        // A page of a room.
        Case { "messages in a room", Type::TextMessagesInRoomResponse,
            inRoomBody(commentCounts(1, int64(7) + int32(2))), inRoomText(1) },
        Case { "messages in a room without comments", Type::TextMessagesInRoomResponse,
            inRoomBody(commentCounts(0, {})), inRoomText(0) },
        Case { "messages in a room, a message counted twice", Type::TextMessagesInRoomResponse,
            inRoomBody(commentCounts(2, int64(7) + int32(2) + int64(7) + int32(3))), inRoomText(1), {},
            inRoomBody(commentCounts(1, int64(7) + int32(3))) },
        Case { "messages in a room, -1 comment counts", Type::TextMessagesInRoomResponse,
            inRoomBody(commentCounts(-1, {})), {}, { inRoomRefusal(", ByteArray(5)[6, -1, -1, -1, -1]") } },
        Case { "messages in a room, fewer counts than said", Type::TextMessagesInRoomResponse,
            inRoomBody(commentCounts(2, int64(7) + int32(2))), {},
            { inRoomRefusal(", ByteArray(19)[6, 2, 0 .. 0, 0, 0]") } },
        Case { "messages in a room, empty comment counts", Type::TextMessagesInRoomResponse, inRoomBody(byteArray({})),
            {}, { inRoomRefusal(", ByteArray(0)[]") } },
        Case { "messages in a room without comment counts", Type::TextMessagesInRoomResponse, inRoomBody({}), {},
            { inRoomRefusal("") } },
        // Create and update.
        Case { "message created", Type::CreateTextMessageResponse, int32(5) + errorItem() + int64(7),
            "CreateTextMessageResponse[m_requestId=5, " + noError() + ", m_createdTextMessageId=7]" },
        Case { "message not updated", Type::UpdateTextMessageResponse, int32(5) + errorItem(kGone) + int64(-1),
            "UpdateTextMessageResponse[m_requestId=5, " + kGoneText + ", m_updatedTextMessageId=-1]" },
        // Events: a trailing empty ByteArray that nobody reads.
        Case { "message created event", Type::TextMessageCreatedEvent, byteArray(textMessageItems(7)) + byteArray({}),
            "TextMessageCreatedEvent[m_textMessage=" + textMessage(7).toString() + "]" },
        Case { "message created event of one item", Type::TextMessageCreatedEvent, byteArray(textMessageItems(7)),
            "TextMessageCreatedEvent[m_textMessage=" + textMessage(7).toString() + "]", {},
            byteArray(textMessageItems(7)) + byteArray({}) },
        Case { "message created event ending in an Int64", Type::TextMessageCreatedEvent,
            byteArray(textMessageItems(7)) + int64(1),
            "TextMessageCreatedEvent[m_textMessage=" + textMessage(7).toString() + "]", {},
            byteArray(textMessageItems(7)) + byteArray({}) },
        Case { "message updated event of the null message", Type::TextMessageUpdatedEvent,
            byteArray({}) + byteArray({}), QStringLiteral("TextMessageUpdatedEvent[m_textMessage=TextMessage[Null]]") },
        Case { "message updated event that does not read", Type::TextMessageUpdatedEvent, byteArray(int64(7)), {},
            { "\"Cannot read qint64 by index 1\"", "Wrong args: \"ArgList[ByteArray(9)[8, 7, 0 .. 0, 0, 0]]\"" } },
        Case { "message deleted", Type::TextMessageDeletedEvent, int64(7),
            QStringLiteral("TextMessageDeletedEvent[m_textMessageId=7]") },
        // Typing: the edited message only when there is one.
        Case { "typing", Type::TypingStateBroadcast, int64(3) + int64(5) + boolean(true),
            QStringLiteral("TypingStateBroadcast[m_userId=3, m_roomId=5, m_isTyping=true, m_editingTextMessageId=-1]"),
            {}, std::nullopt, false },
        Case { "typing in a message", Type::TypingStateBroadcast, int64(3) + int64(5) + boolean(true) + int64(0),
            QStringLiteral("TypingStateBroadcast[m_userId=3, m_roomId=5, m_isTyping=true, m_editingTextMessageId=0]") },
        Case { "typing in a String", Type::TypingStateBroadcast,
            int64(3) + int64(5) + boolean(true) + string(QStringLiteral("7")), {},
            { "Wrong args: \"ArgList[Int64:3, Int64:5, Bool:true, String[7]]\"" } }));

TEST_P(BuiltTextMessageMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// A create or update response built from an error writes -1 as its message id; one built from an
// id writes an empty error item. The created event's trailing item is spelled in hex, type byte
// 0x18 (24) and four zero length bytes, which pins the framing without using byteArray(). Typing
// with edited message -1 writes three items, since -1 is expressed by leaving out the fourth. The
// null deleted event still writes an Int64 0, although it prints as [Null].
INSTANTIATE_TEST_SUITE_P(TextMessageMessages, BuiltTextMessageMessageTest,
    testing::Values(Built { "created", make<CreateTextMessageResponse>(5, 7), int32(5) + byteArray({}) + int64(7),
                        "CreateTextMessageResponse[m_requestId=5, " + noError() + ", m_createdTextMessageId=7]" },
        Built { "refused create", make<CreateTextMessageResponse>(5, kGone), int32(5) + errorItem(kGone) + int64(-1),
            "CreateTextMessageResponse[m_requestId=5, " + kGoneText + ", m_createdTextMessageId=-1]" },
        Built { "refused update", make<UpdateTextMessageResponse>(5, kGone), int32(5) + errorItem(kGone) + int64(-1),
            "UpdateTextMessageResponse[m_requestId=5, " + kGoneText + ", m_updatedTextMessageId=-1]" },
        Built { "last-modified times of an empty range",
            make<TextMessageIdToLastModifiedResponse>(5, 9, EntityIdRange(1, 100), QMap<qint64, qint64>()),
            int32(5) + int64(9) + int64(1) + int64(100) + byteArray({}),
            "TextMessageIdToLastModifiedResponse[m_requestId=5, " + noError()
                + ", m_roomId=9, m_requestedTextMessageIdRange=EntityIdRange[1..100], "
                  "m_textMessageIdToLastModifiedMap=EntityIdToLastModifiedMap[]]" },
        Built { "page of a room",
            make<TextMessagesInRoomResponse>(
                5, 5, 0, TextMessageSet({ textMessage(7) }), AttachmentSet(), QMap<qint64, int> { { 7, 2 } }),
            int32(5) + int64(5) + int64(0) + byteArray(byteArray(textMessageItems(7))) + byteArray({})
                + commentCounts(1, int64(7) + int32(2)),
            "TextMessagesInRoomResponse[m_requestId=5, " + noError()
                + ", m_roomId=5, m_parentMessageId=0, m_textMessages.size()=1, m_attachments.size()=0, "
                  "m_commentCountByMessageId.size()=1]" },
        Built { "created event", make<TextMessageCreatedEvent>(textMessage(7)),
            byteArray(textMessageItems(7)) + QByteArray::fromHex("1800000000"),
            "TextMessageCreatedEvent[m_textMessage=" + textMessage(7).toString() + "]" },
        Built { "typing, not editing", make<TypingStateBroadcast>(3, 5, false, -1),
            int64(3) + int64(5) + boolean(false),
            QStringLiteral(
                "TypingStateBroadcast[m_userId=3, m_roomId=5, m_isTyping=false, m_editingTextMessageId=-1]") },
        Built { "null event", make<TextMessageDeletedEvent>(), int64(0),
            QStringLiteral("TextMessageDeletedEvent[Null]") }));

} // namespace text_message_messages_test
