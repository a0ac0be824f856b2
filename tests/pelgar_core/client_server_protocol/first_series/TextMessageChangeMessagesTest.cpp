/*
 * Checks the requests that create, update, delete, broadcast, assign and mark as read text
 * messages or clear a room's history, and the plain outcomes of some of them. One table of Cases
 * goes through check() and fixes what is refused, what is replaced by a fallback and what is
 * normalised on writing back. The tests after it ask the request objects for things that the
 * printed text does not show: whether a kind was undefined, and which time range a clear request
 * stands for. That range comes either from two instants or from an age and the current time.
 */
#include "ClearChatHistoryRequest.h"
#include "CreateTextMessageRequest.h"
#include "TextMessageBroadcastRecipients.h"

#include "FirstSeriesTesting.h"

#include <QDateTime>

#include <limits>

namespace text_message_change_messages_test {

using namespace client_server_protocol;
using namespace first_series_testing;
using namespace hand_built_items;
using Type = NetworkMessageType;

namespace {

// Has entries in both lists and two different flags, which sets it well apart from the null record
// that the other broadcast cases end up with.
const TextMessageBroadcastRecipients kRecipients({ 1, 2 }, false, { 9 }, true);

// The part after the recipients is fixed and describes the items of broadcastBody(): type 0 prints
// as Regular, markup 1 as TextPlain. Change both functions together.
QString broadcastText(const TextMessageBroadcastRecipients& recipients)
{
    return "BroadcastTextMessageRequest[requestId()=1, m_recipients=" + recipients.toString()
        + ", m_textMessageType.name()=Regular, m_textMarkupType.name()=TextPlain, m_text=hello, "
          "m_properties.length()=0]";
}
// Takes a whole item and not just the record's bytes, so that a case can put an item of another
// type, such as an Int64List, in the recipients' place.
QByteArray broadcastBody(const QByteArray& recipientsItem)
{
    return int32(1) + recipientsItem + int16(0) + int8(1) + string(QStringLiteral("hello")) + byteArray({});
}

// The range is printed by its own toString(), so a null TimeRange can be passed for a request that
// goes by age.
QString clearText(const TimeRange& range)
{
    return "ClearChatHistoryRequest[m_roomId=10, m_topLevelTextMessageCreatedTimeRange=" + range.toString() + "]";
}

} // namespace

class TextMessageChangeMessageTest : public testing::TestWithParam<Case> { };

TEST_P(TextMessageChangeMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// Undefined kinds are replaced, not refused: type 300 goes back out as 0 and markup 9 as 1, with
// one log line each. Message ids to be marked as read keep order and repeats, because the instants
// are matched to them by count; two ids with one instant are refused. Assignees are a set, so 7,
// 2, 7 goes back out as 2, 7. Broken recipient bytes are written back as an empty ByteArray. When
// clearing by age, the instants 1000 and 2000 must be present but go back out as 0 and 0.
INSTANTIATE_TEST_SUITE_P(TextMessageChangeMessages, TextMessageChangeMessageTest,
    testing::Values(
        Case { "create an issue", Type::CreateTextMessageRequest,
            int32(1) + int64(9) + int64(0) + int16(256) + int8(3) + string(QStringLiteral("hi")) + byteArray("abc"),
            QStringLiteral("CreateTextMessageRequest[requestId()=1, m_roomId=9, m_parentTextMessageId=0, "
                           "m_textMessageType.name()=Issue, m_textMarkupType.name()=TextMarkdown, m_text=hi, "
                           "m_properties.length()=3]") },
        // Undefined numbers: the markup is checked first.
        Case { "create of undefined kinds", Type::CreateTextMessageRequest,
            int32(1) + int64(9) + int64(4) + int16(300) + int8(9) + string(QStringLiteral("hi")) + byteArray({}),
            QStringLiteral("CreateTextMessageRequest[requestId()=1, m_roomId=9, m_parentTextMessageId=4, "
                           "m_textMessageType.name()=Regular, m_textMarkupType.name()=TextPlain, m_text=hi, "
                           "m_properties.length()=0]"),
            { "Unexpected value: 9", "Unexpected value: 300" },
            int32(1) + int64(9) + int64(4) + int16(0) + int8(1) + string(QStringLiteral("hi")) + byteArray({}) },
        Case { "create of markup -1", Type::CreateTextMessageRequest,
            int32(1) + int64(9) + int64(4) + int16(512) + int8(-1) + string(QStringLiteral("hi")) + byteArray({}),
            QStringLiteral("CreateTextMessageRequest[requestId()=1, m_roomId=9, m_parentTextMessageId=4, "
                           "m_textMessageType.name()=Meeting, m_textMarkupType.name()=TextPlain, m_text=hi, "
                           "m_properties.length()=0]"),
            { "Unexpected value: -1" },
            int32(1) + int64(9) + int64(4) + int16(512) + int8(1) + string(QStringLiteral("hi")) + byteArray({}) },
        Case { "create with an Int32 type", Type::CreateTextMessageRequest,
            int32(1) + int64(9) + int64(0) + int32(256) + int8(3) + string(QStringLiteral("hi")) + byteArray({}), {},
            { "Wrong args: \"ArgList[Int32:1, Int64:9, Int64:0, Int32:256, Int8:3, String[hi], ByteArray(0)[]]\"" } },
        Case { "create without properties", Type::CreateTextMessageRequest,
            int32(1) + int64(9) + int64(0) + int16(256) + int8(3) + string(QStringLiteral("hi")), {},
            { "Wrong args: \"ArgList[Int32:1, Int64:9, Int64:0, Int16:256, Int8:3, String[hi]]\"" } },
        Case { "update", Type::UpdateTextMessageRequest,
            int32(1) + int64(7) + int16(512) + int8(2) + string(QStringLiteral("x")) + byteArray("ab"),
            QStringLiteral(
                "UpdateTextMessageRequest[requestId()=1, m_textMessageId=7, m_textMessageType.name()=Meeting, "
                "m_textMarkupType.name()=TextHtml, m_text=x, m_properties.size()=2]") },
        Case { "delete", Type::DeleteTextMessageRequest, int32(1) + int64(7),
            QStringLiteral("DeleteTextMessageRequest[m_textMessageId=7]") },
        // Read instants: one per id, or none.
        Case { "read now, a repeat kept", Type::SetTextMessagesReadTimestampsRequest, int32(1) + int64List({ 4, 4, 9 }),
            QStringLiteral("SetTextMessagesReadTimestampsRequest[requestId()=1, m_textMessageIds.size()=3, "
                           "m_readTimestamps.size()=0]"),
            {}, int32(1) + int64List({ 4, 4, 9 }) + int64List({}), false },
        Case { "read at given instants", Type::SetTextMessagesReadTimestampsRequest,
            int32(1) + int64List({ 9, 4 }) + int64List({ 1000, 2000 }),
            QStringLiteral("SetTextMessagesReadTimestampsRequest[requestId()=1, m_textMessageIds.size()=2, "
                           "m_readTimestamps.size()=2]") },
        Case { "read with an empty list of instants", Type::SetTextMessagesReadTimestampsRequest,
            int32(1) + int64List({ 4, 9 }) + int64List({}),
            QStringLiteral("SetTextMessagesReadTimestampsRequest[requestId()=1, m_textMessageIds.size()=2, "
                           "m_readTimestamps.size()=0]") },
        Case { "read with fewer instants than ids", Type::SetTextMessagesReadTimestampsRequest,
            int32(1) + int64List({ 4, 9 }) + int64List({ 1000 }), {}, { "Wrong readTimestamps size" } },
        Case { "read with an instant as an Int64", Type::SetTextMessagesReadTimestampsRequest,
            int32(1) + int64List({ 4, 9 }) + int64(1000), {},
            { "Wrong args: \"ArgList[Int32:1, Int64List(2)[4, 9], Int64:1000]\"" } },
        Case { "assignees, out of order and repeated", Type::SetIssueAssigneesRequest,
            int32(1) + int64(5) + int64List({ 7, 2, 7 }),
            QStringLiteral("SetIssueAssigneesRequest[requestId()=1, m_textMessageId=5, m_issueAssigneesUserIds={2,7}]"),
            {}, int32(1) + int64(5) + int64List({ 2, 7 }) },
        Case { "no assignees", Type::SetIssueAssigneesRequest, int32(1) + int64(5) + int64List({}),
            QStringLiteral("SetIssueAssigneesRequest[requestId()=1, m_textMessageId=5, m_issueAssigneesUserIds={}]") },
        // Recipients that do not decode leave a null record in a valid request.
        Case { "broadcast", Type::BroadcastTextMessageRequest, broadcastBody(byteArray(kRecipients.toByteArray())),
            broadcastText(kRecipients) },
        Case { "broadcast to a null record", Type::BroadcastTextMessageRequest, broadcastBody(byteArray({})),
            broadcastText(TextMessageBroadcastRecipients()) },
        Case { "broadcast to bytes that are no record", Type::BroadcastTextMessageRequest,
            broadcastBody(byteArray("\x01\x02")), broadcastText(TextMessageBroadcastRecipients()),
            { "\"Cannot read QList<qint64> by index 0\"" }, broadcastBody(byteArray({})) },
        Case { "broadcast to an id list", Type::BroadcastTextMessageRequest, broadcastBody(int64List({ 1 })), {},
            { "Wrong args: \"ArgList[Int32:1, Int64List(1)[1], Int16:0, Int8:1, String[hello], ByteArray(0)[]]\"" } },
        // History: by a range, or by an age with the range items there but dropped.
        Case { "clear a range", Type::ClearChatHistoryRequest,
            int32(1) + int64(10) + int64(-1) + int64(1000) + int64(2000), clearText(TimeRange(1000, 2000)) },
        Case { "clear by age", Type::ClearChatHistoryRequest,
            int32(1) + int64(10) + int64(86400000) + int64(1000) + int64(2000), clearText(TimeRange()), {},
            int32(1) + int64(10) + int64(86400000) + int64(0) + int64(0) },
        Case { "clear without the range's end", Type::ClearChatHistoryRequest,
            int32(1) + int64(10) + int64(86400000) + int64(1000), {},
            { "Wrong args: \"ArgList[Int32:1, Int64:10, Int64:86400000, Int64:1000]\"" } }));

// A second instantiation of the same suite, so these cases pass through the same check() as the
// table above. The first argument has to differ from that of the other instantiation, as it is the
// prefix of the test names.
INSTANTIATE_TEST_SUITE_P(TextMessageChangeOutcomes, TextMessageChangeMessageTest,
    testing::ValuesIn(outcomeCases({ Type::DeleteTextMessageResponse, Type::SetTextMessagesReadTimestampsResponse,
        Type::SetIssueAssigneesResponse, Type::BroadcastTextMessageResponse, Type::ClearChatHistoryResponse })));

// The fallbacks of undefined numbers are not to be acted on unnoticed.
TEST(TextMessageChangeMessages, KindsRememberWhetherTheyWereDefined)
{
    // Collects the lines that the undefined numbers below cause; this test looks only at the
    // flags.
    LogCapture log;
    // Neither number is defined: 300 for the type, 9 for the markup. The message is read all the
    // same, so both flags have to be set in a request that otherwise looks usable.
    const CreateTextMessageRequest undefined = CreateTextMessageRequest::fromArgs(
        argsOf(int32(1) + int64(9) + int64(0) + int16(300) + int8(9) + string({}) + byteArray({})));
    EXPECT_TRUE(undefined.isTextMessageTypeUndefined());
    EXPECT_TRUE(undefined.isTextMarkupTypeUndefined());
    // Type 256 is defined and markup 0 is not, which shows that each flag follows its own item and
    // that 0 is no valid markup, though it is a valid type.
    const CreateTextMessageRequest markupOnly = CreateTextMessageRequest::fromArgs(
        argsOf(int32(1) + int64(9) + int64(0) + int16(256) + int8(0) + string({}) + byteArray({})));
    EXPECT_FALSE(markupOnly.isTextMessageTypeUndefined());
    EXPECT_TRUE(markupOnly.isTextMarkupTypeUndefined());
    // The fallback's own number is defined.
    const CreateTextMessageRequest defined = CreateTextMessageRequest::fromArgs(
        argsOf(int32(1) + int64(9) + int64(0) + int16(0) + int8(1) + string({}) + byteArray({})));
    // Type 0 and markup 1 are what 300 and 9 fall back to, so this request and the first one hold
    // equal kinds and only these flags tell them apart.
    EXPECT_FALSE(defined.isTextMessageTypeUndefined());
    EXPECT_FALSE(defined.isTextMarkupTypeUndefined());
}

// A clear request holds either a range or an age, and this call turns both into one range of
// creation times.
TEST(TextMessageChangeMessages, ClearedRangeComesFromTheRangeOrTheAge)
{
    // The age item is -1 here, which leaves the two instants in charge, so the range comes back as
    // it was sent.
    const ClearChatHistoryRequest byRange
        = ClearChatHistoryRequest::fromArgs(argsOf(int32(1) + int64(10) + int64(-1) + int64(1000) + int64(2000)));
    const TimeRange range = byRange.toLocalTimeTopLevelTextMessageCreatedTimeRange();
    EXPECT_FALSE(range.isNull());
    EXPECT_EQ(range.start(), 1000);
    EXPECT_EQ(range.end(), 2000);

    // 86400000 milliseconds are 24 hours. With an age given, the instants 1000 and 2000 after it
    // have no say in the result.
    const ClearChatHistoryRequest byAge
        = ClearChatHistoryRequest::fromArgs(argsOf(int32(1) + int64(10) + int64(86400000) + int64(1000) + int64(2000)));
    EXPECT_EQ(byAge.topLevelTextMessageAgeInMillis(), 86400000);
    // The end is worked out from the current time inside the call, so no exact value can be
    // expected. Reading the clock just before and just after the call gives the bounds.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const TimeRange olderThanADay = byAge.toLocalTimeTopLevelTextMessageCreatedTimeRange();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_FALSE(olderThanADay.isNull());
    // Everything older than the age is meant, so the range begins at the epoch.
    EXPECT_EQ(olderThanADay.start(), 0);
    // With clock readings of 100000000 and 100000005, for example, the end must lie from 13600000
    // to 13600005.
    EXPECT_GE(olderThanADay.end(), before - 86400000);
    EXPECT_LE(olderThanADay.end(), after - 86400000);
}

// When neither a range nor an age can be used, the result has to be a null range, since an open
// one would describe messages that nobody asked to clear.
TEST(TextMessageChangeMessages, ClearedRangeIsNullWithoutOneSourceOfTruth)
{
    struct Source {
        const char* what;
        ClearChatHistoryRequest request;
        // The critical lines expected, in order. An empty list demands silence; it does not mean
        // that the log is ignored.
        QStringList log;
    };
    // The null request is the one quiet entry, while a real request without a usable source logs
    // why. The second and third entries reach the same line through different constructors, by age
    // and by range. In the last, subtracting -2^63 means adding 2^63, one more than the largest
    // qint64 even before the current time is counted.
    const Source sources[] = {
        { "null request", ClearChatHistoryRequest(), {} },
        { "no age", ClearChatHistoryRequest(1, 10, ClearChatHistoryRequest::kNoAge), { "No source of truth" } },
        { "null range", ClearChatHistoryRequest(1, 10, TimeRange()), { "No source of truth" } },
        // Now minus this age does not fit in 64 bits.
        { "age beyond the range of instants", ClearChatHistoryRequest(1, 10, std::numeric_limits<qint64>::min()),
            { QStringLiteral("Top-level text message age out of range: %1").arg(std::numeric_limits<qint64>::min()) } },
    };
    for (const Source& source : sources) {
        // Adds the entry's name to a failure message, as the lines below are the same for every
        // entry.
        SCOPED_TRACE(source.what);
        // Made anew in each round, so the comparison sees only the lines of its own request.
        LogCapture log;
        EXPECT_TRUE(source.request.toLocalTimeTopLevelTextMessageCreatedTimeRange().isNull());
        EXPECT_EQ(log.texts(QtCriticalMsg), source.log);
    }
}

} // namespace text_message_change_messages_test
