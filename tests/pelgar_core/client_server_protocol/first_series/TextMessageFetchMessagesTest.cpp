/*
 * Checks how text messages are fetched: checksums and pages, modification times, messages by id,
 * the latest ones of a room, and paging through a room or discussion. The helpers build one
 * message and one attachment as raw items, from which the expected responses are nested. One table
 * starts from item lists and fixes which older or odd forms are still read. A second, smaller one
 * starts from objects built in code, and the last test fills a response beyond its size limit. The
 * ids, texts and sizes in the helpers are repeated in expected texts and log lines.
 */
#include "AttachmentProperties.h"
#include "TextMessageSummaryChecksumsRequest.h"
#include "TextMessagesInRoomRequest.h"
#include "TextMessagesResponse.h"

#include "FirstSeriesTesting.h"

namespace text_message_fetch_messages_test {

using namespace client_server_protocol;
using namespace first_series_testing;
using namespace hand_built_items;
using Type = NetworkMessageType;

namespace {

// The ten items of one message, in the order of the arguments in textMessage(). One case compares
// these bytes with what such an object writes, so both have to change together.
QByteArray textMessageItems(qint64 id)
{
    return int64(id) + int64(3) + int64(9) + int64(0) + int16(0) + int8(1) + string(QStringLiteral("hi"))
        + byteArray(TextMessageProperties().toByteArray()) + int64(1000) + int64(2000);
}
// The text can be replaced so that the size limit test can make messages of several megabytes; the
// default matches textMessageItems().
TextMessage textMessage(qint64 id, const QString& text = QStringLiteral("hi"))
{
    return TextMessage(
        id, 3, 9, 0, TextMessageType::Regular, TextMarkupType::TextPlain, text, TextMessageProperties(), 1000, 2000);
}

// The ten items of one attachment. They stand only in responses that are read and written back
// unchanged, so no object needs to be kept in step with them.
QByteArray attachmentItems(qint64 id)
{
    return int64(id) + int64(7) + int64(9) + int8(15) + string(QStringLiteral("a.txt")) + int64(12) + byteArray("\x01")
        + byteArray(AttachmentProperties().toByteArray()) + int64(1000) + int64(2000);
}

// Puts the ids one after another as bare 8-byte numbers, without the type byte that int64() items
// have. Three ids therefore take 24 bytes, and the reader can tell how many there are only from
// the length.
QByteArray packedIds(const QList<qint64>& ids)
{
    QByteArray bytes;
    for (const qint64 id : ids) {
        bytes += littleEndian<qint64>(id);
    }
    return bytes;
}

// Two layers are needed: the inner byteArray() wraps one message, and the outer one is the item
// that holds the list of wrapped messages. Without the inner layer the reader meets a bare number
// and refuses the response.
const QByteArray kMessages = byteArray(byteArray(textMessageItems(7)));
const QByteArray kAttachments = byteArray(byteArray(attachmentItems(4)));

// The same text serves every latest-messages response that is accepted, because the placeholder
// item between messages and attachments is not printed.
QString latestText()
{
    return "LatestTextMessagesInRoomResponse[m_requestId=5, " + noError()
        + ", m_roomId=9, m_textMessages.size()=1, m_attachments.size()=1]";
}

} // namespace

class TextMessageFetchMessageTest : public testing::TestWithParam<Case> { };
// For requests and responses that begin as objects. Some states cannot come from items at all,
// such as a direction other than the two that a Bool can express.
class BuiltTextMessageFetchMessageTest : public testing::TestWithParam<Built> { };

TEST_P(TextMessageFetchMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// A page size of 25 counts in a list of two items, but with a third item the default of 10 is
// used. Packed ids 5, 3, 5 and a tail of 4 bytes make 28 bytes: three whole ids, written back as
// 3, 5. Five paging items are read in the old layout, so 1, 9, 100, 20, false gives parent 0,
// while 1, 9, 70, 100, 20 is refused because an Int64 stands where the limit belongs. The logged
// ByteArray(192) changes with the size of textMessageItems().
INSTANTIATE_TEST_SUITE_P(TextMessageFetchMessages, TextMessageFetchMessageTest,
    testing::Values(
        // The page size is looked at only in a list of exactly its length; its null flag prints
        // under a label that never shortens to [Null].
        Case { "summary checksums of an old client", Type::TextMessageSummaryChecksumsRequest, int32(7),
            QStringLiteral(
                "TextMessageSummaryChecksumsRequest[isNull()=false, requestId()=7, m_textMessagesPerPage=10]"),
            {}, int32(7) + int32(10), false },
        Case { "summary checksums by pages of 25", Type::TextMessageSummaryChecksumsRequest, int32(7) + int32(25),
            QStringLiteral(
                "TextMessageSummaryChecksumsRequest[isNull()=false, requestId()=7, m_textMessagesPerPage=25]"),
            {}, std::nullopt, false },
        Case { "summary checksums of three items", Type::TextMessageSummaryChecksumsRequest,
            int32(7) + int32(25) + int32(1),
            QStringLiteral(
                "TextMessageSummaryChecksumsRequest[isNull()=false, requestId()=7, m_textMessagesPerPage=10]"),
            {}, int32(7) + int32(10) },
        Case { "summary checksums by an Int64 page size", Type::TextMessageSummaryChecksumsRequest,
            int32(7) + int64(25), {}, { "Wrong args: \"ArgList[Int32:7, Int64:25]\"" } },
        Case { "pages of an old client", Type::TextMessagePagesRequest, int32(7) + int64(9),
            QStringLiteral(
                "TextMessagePagesRequest[isNull()=false, requestId()=7, m_roomId=9, m_textMessagesPerPage=10]"),
            {}, int32(7) + int64(9) + int32(10), false },
        Case { "pages of 50", Type::TextMessagePagesRequest, int32(7) + int64(9) + int32(50),
            QStringLiteral(
                "TextMessagePagesRequest[isNull()=false, requestId()=7, m_roomId=9, m_textMessagesPerPage=50]"),
            {}, std::nullopt, false },
        Case { "pages of four items", Type::TextMessagePagesRequest, int32(7) + int64(9) + int32(50) + boolean(true),
            QStringLiteral(
                "TextMessagePagesRequest[isNull()=false, requestId()=7, m_roomId=9, m_textMessagesPerPage=10]"),
            {}, int32(7) + int64(9) + int32(10) },
        Case { "pages of a room given as an Int32", Type::TextMessagePagesRequest, int32(7) + int32(9), {},
            { "Wrong args: \"ArgList[Int32:7, Int32:9]\"" } },
        Case { "last-modified times of a reversed range", Type::TextMessageIdToLastModifiedRequest,
            int32(1) + int64(9) + int64(90) + int64(10),
            QStringLiteral("TextMessageIdToLastModifiedRequest[requestId()=1, m_roomId=9, "
                           "m_textMessageIdRange=EntityIdRange[90..10]]") },
        Case { "last-modified times without the range's end", Type::TextMessageIdToLastModifiedRequest,
            int32(1) + int64(9) + int64(90), {}, { "Wrong args: \"ArgList[Int32:1, Int64:9, Int64:90]\"" } },
        // Packed ids: sorted, each once, a short tail ignored.
        Case { "messages by ids", Type::TextMessagesRequest,
            int32(1) + byteArray(packedIds({ 5, 3, 5 }) + QByteArray("\x01\x02\x03\x04")),
            QStringLiteral("TextMessagesRequest[requestId()=1, m_textMessageIds.size()=2]"), {},
            int32(1) + byteArray(packedIds({ 3, 5 })) },
        Case { "message -1 by id", Type::TextMessagesRequest, int32(1) + byteArray(QByteArray(8, '\xff')),
            QStringLiteral("TextMessagesRequest[requestId()=1, m_textMessageIds.size()=1]") },
        Case { "messages by 7 bytes", Type::TextMessagesRequest, int32(1) + byteArray(QByteArray(7, '\x01')),
            QStringLiteral("TextMessagesRequest[requestId()=1, m_textMessageIds.size()=0]"), {},
            int32(1) + byteArray({}) },
        Case { "messages by an id list", Type::TextMessagesRequest, int32(1) + int64List({ 3 }), {},
            { "Wrong args: \"ArgList[Int32:1, Int64List(1)[3]]\"" } },
        Case { "messages", Type::TextMessagesResponse, int32(5) + kMessages + byteArray({}),
            "TextMessagesResponse[m_requestId=5, " + noError() + ", m_textMessages.size()=1]" },
        Case { "messages without the empty tail", Type::TextMessagesResponse, int32(5) + kMessages,
            "TextMessagesResponse[m_requestId=5, " + noError() + ", m_textMessages.size()=1]", {},
            int32(5) + kMessages + byteArray({}) },
        Case { "messages holding a number", Type::TextMessagesResponse, int32(5) + byteArray(int64(7)), {},
            { "\"Cannot read QByteArray by index 0\"",
                "Wrong args: \"ArgList[Int32:5, ByteArray(9)[8, 7, 0 .. 0, 0, 0]]\"" } },
        Case { "latest messages", Type::LatestTextMessagesInRoomRequest, int32(1) + int64(9) + int64(100) + int32(50),
            QStringLiteral("LatestTextMessagesInRoomRequest[requestId()=1, m_roomId=9, m_greaterThanTextMessageId=100, "
                           "m_maxTextMessagesLimit=50]") },
        Case { "latest messages", Type::LatestTextMessagesInRoomResponse,
            int32(5) + int64(9) + kMessages + byteArray({}) + kAttachments, latestText() },
        Case { "latest messages with a number in the placeholder", Type::LatestTextMessagesInRoomResponse,
            int32(5) + int64(9) + kMessages + int32(0) + kAttachments, latestText(), {},
            int32(5) + int64(9) + kMessages + byteArray({}) + kAttachments },
        Case { "latest messages without attachments", Type::LatestTextMessagesInRoomResponse,
            int32(5) + int64(9) + kMessages + byteArray({}), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:9, ByteArray(192)[24, -69, 0 .. 0, 0, 0], ByteArray(0)[]]\"" } },
        // Paging: the six items this class writes, or the five of older clients.
        Case { "page of a discussion", Type::TextMessagesInRoomRequest,
            int32(1) + int64(9) + int64(70) + int64(100) + int32(20) + boolean(true),
            QStringLiteral("TextMessagesInRoomRequest[requestId()=1, m_roomId=9, m_parentTextMessageId=70, "
                           "m_boundaryTextMessageId=100, m_maxTextMessagesLimit=20, m_direction=Next]") },
        Case { "page of an old client", Type::TextMessagesInRoomRequest,
            int32(1) + int64(9) + int64(100) + int32(20) + boolean(false),
            QStringLiteral("TextMessagesInRoomRequest[requestId()=1, m_roomId=9, m_parentTextMessageId=0, "
                           "m_boundaryTextMessageId=100, m_maxTextMessagesLimit=20, m_direction=Previous]"),
            {}, int32(1) + int64(9) + int64(0) + int64(100) + int32(20) + boolean(false) },
        Case { "page of an old client without a direction", Type::TextMessagesInRoomRequest,
            int32(1) + int64(9) + int64(100) + int32(20), {},
            { "Wrong args: \"ArgList[Int32:1, Int64:9, Int64:100, Int32:20]\"" } },
        Case { "page of a discussion without a direction", Type::TextMessagesInRoomRequest,
            int32(1) + int64(9) + int64(70) + int64(100) + int32(20), {},
            { "Wrong args: \"ArgList[Int32:1, Int64:9, Int64:70, Int64:100, Int32:20]\"" } },
        Case { "page without a limit", Type::TextMessagesInRoomRequest, int32(1) + int64(9) + int64(100), {},
            { "Wrong args: \"ArgList[Int32:1, Int64:9, Int64:100]\"" } }));

// No items are read here: the object is written and printed as it was built.
TEST_P(BuiltTextMessageFetchMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// The null request writes a page size of 0, not the 10 that a short list is given on reading.
// Direction 7 is written as false and printed as Previous, so any receiver gets a defined
// direction. The messages are handed over as 8, 7 and written as 7, 8, so the bytes do not depend
// on the order in which a set was filled.
INSTANTIATE_TEST_SUITE_P(TextMessageFetchMessages, BuiltTextMessageFetchMessageTest,
    testing::Values(
        Built { "null summary checksums", make<TextMessageSummaryChecksumsRequest>(), int32(0) + int32(0),
            QStringLiteral(
                "TextMessageSummaryChecksumsRequest[isNull()=true, requestId()=0, m_textMessagesPerPage=0]") },
        Built { "page in an undefined direction",
            make<TextMessagesInRoomRequest>(1, 9, 0, 100, 20, TextMessagesInRoomRequest::Direction(7)),
            int32(1) + int64(9) + int64(0) + int64(100) + int32(20) + boolean(false),
            QStringLiteral("TextMessagesInRoomRequest[requestId()=1, m_roomId=9, m_parentTextMessageId=0, "
                           "m_boundaryTextMessageId=100, m_maxTextMessagesLimit=20, m_direction=Previous]") },
        Built { "messages in ascending ids",
            make<TextMessagesResponse>(5, TextMessageSet({ textMessage(8), textMessage(7) })),
            int32(5) + byteArray(byteArray(textMessageItems(7)) + byteArray(textMessageItems(8))) + byteArray({}),
            "TextMessagesResponse[m_requestId=5, " + noError() + ", m_textMessages.size()=2]" }));

// The answer stops at the first message that would take it past the cap; later messages are
// not tried, however small, and the cut is logged.
TEST(TextMessageFetchMessages, AnswerStopsAtTheByteCap)
{
    // 3145728 letters. Two such messages need a little over 6291456 bytes and stay below the cap
    // of 7549747, while a third would bring the sum to more than 9437184.
    const QString large(3 * 1024 * 1024, QLatin1Char('a'));
    // Message 4 has the short default text and would still fit after the first two, which is what
    // makes it a test of stopping and not of skipping.
    const TextMessagesResponse response(
        5, TextMessageSet({ textMessage(1, large), textMessage(2, large), textMessage(3, large), textMessage(4) }));
    // Has to exist before toArgs(), because the cut is made and logged while writing, not when the
    // response is built.
    LogCapture log;
    const ArgList args = response.toArgs();
    // The 2 counts the messages left out, 3 and 4, and not just the one that was too large. The
    // level is a warning, as the response stays valid.
    EXPECT_EQ(log.texts(QtWarningMsg),
        QStringList { QStringLiteral("2 TextMessages were not serialized due to buffer overflow.") });
    QByteArray messages;
    // Item 0 is the request id and item 1 the list of messages. An ASSERT is used because the size
    // below means nothing if the item is not there.
    ASSERT_TRUE(args.getByteArray(1, &messages));
    EXPECT_LE(messages.size(), 7549747);

    // Reading the shortened items back shows that the cut fell between two messages; half a
    // message at the end would make the response unreadable.
    const TextMessagesResponse read = TextMessagesResponse::fromArgs(args);
    ASSERT_FALSE(read.isNull());
    QList<qint64> ids;
    for (const TextMessage& message : read.textMessages()) {
        ids.append(message.textMessageId());
    }
    // The messages kept are the lowest ids, as writing goes in ascending order. The parentheses
    // keep the macro from splitting the list at its comma.
    EXPECT_EQ(ids, (QList<qint64> { 1, 2 }));
}

} // namespace text_message_fetch_messages_test
