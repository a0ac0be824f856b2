/*
 * Checks the body layouts of the presence, ping, intercom and nudge messages. The helpers build
 * bodies and expected texts by hand, and two tables pass them to check(): one reads bytes, the
 * other writes messages built in code. The layouts differ in how they repeat: presence and ping
 * scores pack fixed-size records into one byte array, while ping times and intercom summaries
 * repeat typed items up to the end of the body. The tests after the tables cover the order of
 * repeated keys, the flag for undefined statuses, and which intercom set ends up in which field.
 */
#include "NudgeEvent.h"
#include "PingScoresResponse.h"
#include "PingTimesResponse.h"
#include "PresenceStatusChangedEvent.h"
#include "PresenceStatusesRequest.h"
#include "PresenceStatusesResponse.h"
#include "SetUserIntercomSummaryRequest.h"
#include "UserIntercomSummariesResponse.h"
#include "UserIntercomSummaryUpdatedEvent.h"

#include "MessageTesting.h"

namespace presence_and_intercom_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

// Builds one list item: a head that carries the element count, then the bare values at two bytes
// each. { 100, 120 } gives a count of 2 followed by 64 00 78 00. An empty list is still an item,
// made of the head with a count of 0.
QByteArray int16List(const QList<qint16>& values)
{
    // The count is cast because the item stores it in 32 bits whatever the width of size().
    QByteArray bytes = typed<qint32>(14, qint32(values.size()));
    for (const qint16 value : values) {
        bytes += littleEndian<qint16>(value);
    }
    return bytes;
}

// Packed records, no type codes.
QByteArray presence(qint64 userId, quint8 status)
{
    // Nine bytes: eight for the id, one for the status. The status is a plain number rather than a
    // PresenceStatus, so rows can also send values that have no name, such as 4 or 255.
    return littleEndian<qint64>(userId) + littleEndian<quint8>(status);
}
QByteArray pingScore(qint64 userId, qint16 latency, qint16 jitter)
{
    // Twelve bytes: 8 + 2 + 2. The rows on odd lengths count on this, as 25 bytes hold two records
    // and one byte over, and 11 bytes hold none.
    return littleEndian<qint64>(userId) + littleEndian<qint16>(latency) + littleEndian<qint16>(jitter);
}

const ResponseError kDenied(ResponseErrorCode::ClientError, QStringLiteral("Intercom is not allowed."));
const QString kDeniedText
    = QStringLiteral("m_error=ResponseError[m_errorCode.name()=ClientError, m_errorText=Intercom is not allowed.]");

// The five items of one summary: the user id, then the sets for listen, talk, watch and stream in
// that order. The sets differ from one another, so two of them swapped would show in the text.
QByteArray summaryItems(qint64 userId)
{
    return int64(userId) + int64List({ 10, 11 }) + int64List({ 10 }) + int64List({}) + int64List({ 12 });
}
// Must hold the same sets as summaryItems(), since rows expect summaryItems(7) to read as this
// summary and this summary to be written as summaryItems(7). The same goes for kSummary9 with the
// id 9.
const UserIntercomSummary kSummary7(7, { 10, 11 }, { 10 }, {}, { 12 });
const UserIntercomSummary kSummary9(9, { 10, 11 }, { 10 }, {}, { 12 });

// There is no separator between the error and the rest, so a non-empty rest has to bring its own
// leading ", ". An empty rest leaves just the request id and the error. The error defaults to the
// text for no error, which suits the responses read from bodies without an error item.
QString response(const char* className, const QString& rest, const QString& error = noError())
{
    // All three values go into one arg() call, which replaces the markers in a single pass; a
    // percent sign inside an inserted text is therefore not taken for a marker.
    return QStringLiteral("%1[m_requestId=5, %2%3]").arg(QLatin1String(className), error, rest);
}
// Starts with ", " so that several entries can be joined with + and passed to response() as its
// rest. The entries follow the error directly, without a field name around them.
QString pingScoreText(qint64 userId, qint16 latency, qint16 jitter)
{
    return QStringLiteral(", %1=").arg(userId) + PingScore(latency, jitter).toString();
}

} // namespace

// Takes rows that begin with body bytes; the fixture below takes rows that begin with a message.
class PresenceAndIntercomMessageTest : public testing::TestWithParam<Case> { };
class BuiltPresenceAndIntercomMessageTest : public testing::TestWithParam<Built> { };

TEST_P(PresenceAndIntercomMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// Sets and maps come out sorted, so an unsorted body needs its rewritten form in the row: ids 5,
// 3, 5 go back as 3, 5. Leftover bytes in a byte array are dropped: 9 + 2 bytes of presence keep
// one record, and 11 bytes of ping scores give an empty but accepted response. Missing typed items
// are treated differently. A summary that lacks its last set makes the whole response fail,
// including the complete summary before it, yet a ping times user id with no list after it reads
// as an empty list. An unreadable error item is logged and read as no error.
INSTANTIATE_TEST_SUITE_P(PresenceAndIntercomMessages, PresenceAndIntercomMessageTest,
    testing::Values(
        // Presence: the asked ids read back ascending, without repeats; no list asks for all.
        Case { "presence wanted", Type::PresenceStatusesRequest, int32(5) + int64List({ 5, 3, 5 }),
            QStringLiteral("PresenceStatusesRequest[requestId()=5, m_userIds={3,5}]"), {},
            int32(5) + int64List({ 3, 5 }) },
        Case { "presence of everybody wanted", Type::PresenceStatusesRequest, int32(5),
            QStringLiteral("PresenceStatusesRequest[requestId()=5, m_userIds={}]"), {}, int32(5) + int64List({}),
            false },
        Case { "presence wanted of an Int32", Type::PresenceStatusesRequest, int32(5) + int32(3), {},
            { "Wrong args: \"ArgList[Int32:5, Int32:3]\"" } },
        Case { "presence", Type::PresenceStatusesResponse, int32(5) + byteArray(presence(9, 3) + presence(7, 2)),
            response("PresenceStatusesResponse", ", m_presenceStatuses={7:Available, 9:Away}"), {},
            int32(5) + byteArray(presence(7, 2) + presence(9, 3)) },
        Case { "presence with a part record", Type::PresenceStatusesResponse,
            int32(5) + byteArray(presence(7, 2) + "\x01\x02"),
            response("PresenceStatusesResponse", ", m_presenceStatuses={7:Available}"), {},
            int32(5) + byteArray(presence(7, 2)) },
        Case { "presence of status 4", Type::PresenceStatusesResponse, int32(5) + byteArray(presence(7, 4)),
            response("PresenceStatusesResponse", ", m_presenceStatuses={7:Undefined}"), { "Unexpected intValue: 4" },
            int32(5) + byteArray(presence(7, 0)) },
        Case { "presence without its records", Type::PresenceStatusesResponse, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        Case { "presence changed", Type::PresenceStatusChangedEvent, byteArray(presence(7, 2)),
            QStringLiteral("PresenceStatusChangedEvent[m_presenceStatuses={7:Available}]") },
        Case { "presence changed of an Int64", Type::PresenceStatusChangedEvent, int64(7), {},
            { "Wrong args: \"ArgList[Int64:7]\"" } },
        // Ping scores: whole 12-byte records; the entries of one user keep their order.
        Case { "ping scores", Type::PingScoresResponse,
            int32(5) + byteArray(pingScore(9, 30, 2) + pingScore(4, 80, 9) + pingScore(9, 25, 1)),
            response("PingScoresResponse", pingScoreText(4, 80, 9) + pingScoreText(9, 30, 2) + pingScoreText(9, 25, 1)),
            {}, int32(5) + byteArray(pingScore(4, 80, 9) + pingScore(9, 30, 2) + pingScore(9, 25, 1)) },
        Case { "ping scores of 25 bytes", Type::PingScoresResponse,
            int32(5) + byteArray(pingScore(4, 80, 9) + pingScore(9, 30, 2) + "\x01"),
            response("PingScoresResponse", pingScoreText(4, 80, 9) + pingScoreText(9, 30, 2)), {},
            int32(5) + byteArray(pingScore(4, 80, 9) + pingScore(9, 30, 2)) },
        Case { "ping scores of 11 bytes", Type::PingScoresResponse, int32(5) + byteArray(QByteArray(11, '\x01')),
            response("PingScoresResponse", QString()), {}, int32(5) + byteArray({}) },
        Case { "ping scores without their records", Type::PingScoresResponse, int32(5) + int64(1), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:1]\"" } },
        // Ping times: pairs up to the end.
        Case { "ping times", Type::PingTimesResponse,
            int32(5) + int64(9) + int16List({ 30 }) + int64(4) + int16List({ 100, 120 }),
            response("PingTimesResponse", ", m_pingTimes=PingTimes[4={100,120}, 9={30}]"), {},
            int32(5) + int64(4) + int16List({ 100, 120 }) + int64(9) + int16List({ 30 }), false },
        Case { "ping times of a user without times", Type::PingTimesResponse, int32(5) + int64(9),
            response("PingTimesResponse", ", m_pingTimes=PingTimes[9={}]"), {}, int32(5) + int64(9) + int16List({}),
            false },
        Case { "ping times, none", Type::PingTimesResponse, int32(5),
            response("PingTimesResponse", ", m_pingTimes=PingTimes[]"), {}, std::nullopt, false },
        Case { "ping times of an Int64 id", Type::PingTimesResponse, int64(5) + int64(9) + int16List({ 30 }), {},
            { "Wrong args: \"ArgList[Int64:5, Int64:9, Int16List(1)[30]]\"" } },
        Case { "ping times with a String for times", Type::PingTimesResponse,
            int32(5) + int64(9) + string(QStringLiteral("30")), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:9, String[30]]\"" } },
        // Intercom summaries: five items each, up to the end.
        Case { "intercom summaries", Type::UserIntercomSummariesResponse, int32(5) + summaryItems(7) + summaryItems(9),
            response("UserIntercomSummariesResponse",
                ", m_userIntercomSummaries={" + kSummary7.toString() + ", " + kSummary9.toString() + "}"),
            {}, std::nullopt, false },
        Case { "intercom summaries, none", Type::UserIntercomSummariesResponse, int32(5),
            response("UserIntercomSummariesResponse", ", m_userIntercomSummaries={}"), {}, std::nullopt, false },
        Case { "intercom summaries of an Int64 id", Type::UserIntercomSummariesResponse, int64(5), {},
            { "Wrong args: \"ArgList[Int64:5]\"" } },
        Case { "intercom summaries, the last cut short", Type::UserIntercomSummariesResponse,
            int32(5) + summaryItems(7) + int64(9) + int64List({}) + int64List({}) + int64List({}), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:7, Int64List(2)[10, 11], Int64List(1)[10], "
              "Int64List(0)[], Int64List(1)[12], Int64:9, Int64List(0)[], Int64List(0)[], "
              "Int64List(0)[]]\"" } },
        Case { "intercom summary updated", Type::UserIntercomSummaryUpdatedEvent,
            int64(7) + int64List({ 11, 10, 11 }) + int64List({ 10 }) + int64List({}) + int64List({ 12 }),
            "UserIntercomSummaryUpdatedEvent[m_userIntercomSummary=" + kSummary7.toString() + "]", {},
            summaryItems(7) },
        Case { "intercom summary updated without its last set", Type::UserIntercomSummaryUpdatedEvent,
            int64(7) + int64List({}) + int64List({}) + int64List({}), {},
            { "Wrong args: \"ArgList[Int64:7, Int64List(0)[], Int64List(0)[], Int64List(0)[]]\"" } },
        // Setting one's own summary.
        Case { "intercom rooms set", Type::SetUserIntercomSummaryRequest,
            int32(5) + int64List({ 9, 2, 9 }) + int64List({ 2 }) + int64List({}) + int64List({ 4 }),
            QStringLiteral("SetUserIntercomSummaryRequest[requestId()=5, m_listenInRoomIds={2,9}, m_talkToRoomIds={2}, "
                           "m_watchVideoInRoomIds={}, m_streamVideoToRoomIds={4}]"),
            {}, int32(5) + int64List({ 2, 9 }) + int64List({ 2 }) + int64List({}) + int64List({ 4 }) },
        Case { "intercom rooms set, three sets", Type::SetUserIntercomSummaryRequest,
            int32(5) + int64List({}) + int64List({}) + int64List({}), {},
            { "Wrong args: \"ArgList[Int32:5, Int64List(0)[], Int64List(0)[], Int64List(0)[]]\"" } },
        Case { "intercom rooms refused", Type::SetUserIntercomSummaryResponse, int32(5) + errorItem(kDenied),
            response("SetUserIntercomSummaryResponse", QString(), kDeniedText) },
        Case { "intercom rooms set, error item that is no error", Type::SetUserIntercomSummaryResponse,
            int32(5) + byteArray("\xff"), response("SetUserIntercomSummaryResponse", QString()),
            { "Invalid serializedResponseError" }, int32(5) + errorItem() },
        // Nudge.
        Case { "nudge", Type::NudgeEvent, int64(10) + int64(8),
            QStringLiteral("NudgeEvent[m_roomId=10, m_senderUserId=8]") },
        Case { "nudge of one item", Type::NudgeEvent, int64(10), {}, { "Wrong args: \"ArgList[Int64:10]\"" } }));

TEST_P(BuiltPresenceAndIntercomMessageTest, WritesAndPrints)
{
    // Compares the written bytes and the text of a message that was never read from a body.
    check(GetParam());
}

// The maps are filled with 9 before 7 or 4, and the bytes are expected in ascending order of the
// id. In presence(7, 7) the first 7 is the user and the second is BusyMeeting. Null events print
// Null but still write a body of the usual shape: an empty byte array for presence, and the id 0
// with four empty sets for the summary.
INSTANTIATE_TEST_SUITE_P(PresenceAndIntercomMessages, BuiltPresenceAndIntercomMessageTest,
    testing::Values(
        Built { "presence",
            make<PresenceStatusesResponse>(
                5, QMap<qint64, PresenceStatus> { { 9, PresenceStatus::Away }, { 7, PresenceStatus::Available } }),
            int32(5) + byteArray(presence(7, 2) + presence(9, 3)),
            response("PresenceStatusesResponse", ", m_presenceStatuses={7:Available, 9:Away}") },
        Built { "presence changed",
            make<PresenceStatusChangedEvent>(QMap<qint64, PresenceStatus> { { 7, PresenceStatus::BusyMeeting } }),
            byteArray(presence(7, 7)),
            QStringLiteral("PresenceStatusChangedEvent[m_presenceStatuses={7:BusyMeeting}]") },
        Built { "null presence changed", make<PresenceStatusChangedEvent>(), byteArray({}),
            QStringLiteral("PresenceStatusChangedEvent[Null]") },
        Built { "ping scores",
            make<PingScoresResponse>(
                5, QMultiMap<qint64, PingScore> { { 9, PingScore(30, 2) }, { 4, PingScore(80, 9) } }),
            int32(5) + byteArray(pingScore(4, 80, 9) + pingScore(9, 30, 2)),
            response("PingScoresResponse", pingScoreText(4, 80, 9) + pingScoreText(9, 30, 2)) },
        Built { "intercom summaries", make<UserIntercomSummariesResponse>(5, QList<UserIntercomSummary> { kSummary9 }),
            int32(5) + summaryItems(9),
            response("UserIntercomSummariesResponse", ", m_userIntercomSummaries={" + kSummary9.toString() + "}") },
        Built { "intercom summary updated", make<UserIntercomSummaryUpdatedEvent>(kSummary7), summaryItems(7),
            "UserIntercomSummaryUpdatedEvent[m_userIntercomSummary=" + kSummary7.toString() + "]" },
        Built { "null intercom summary updated", make<UserIntercomSummaryUpdatedEvent>(),
            int64(0) + int64List({}) + int64List({}) + int64List({}) + int64List({}),
            QStringLiteral("UserIntercomSummaryUpdatedEvent[Null]") },
        Built { "intercom rooms refused", make<SetUserIntercomSummaryResponse>(5, kDenied),
            int32(5) + errorItem(kDenied), response("SetUserIntercomSummaryResponse", QString(), kDeniedText) },
        Built { "nudge", make<NudgeEvent>(10, 8), int64(10) + int64(8),
            QStringLiteral("NudgeEvent[m_roomId=10, m_senderUserId=8]") }));

// One user may have several entries, which the table rows with one entry per user don't cover.
// Both the writing order and the order after reading back matter here.
TEST(PresenceAndIntercomMessagesTest, PingTimesOfOneUserPerSession)
{
    PingTimes pingTimes;
    pingTimes.insert(9, { 30 });
    pingTimes.insert(4, { 100, 120 });
    // The second entry for user 9 goes in last but is expected first among that user's entries: {
    // 25, 26 } is written before { 30 }.
    pingTimes.insert(9, { 25, 26 });
    // Hides the response() helper for the rest of this test.
    const PingTimesResponse response(5, pingTimes);
    const QByteArray body = response.toArgs().toByteArray();
    // Ascending user id, the entries of one user in the map's order.
    EXPECT_EQ(body,
        int32(5) + int64(4) + int16List({ 100, 120 }) + int64(9) + int16List({ 25, 26 }) + int64(9)
            + int16List({ 30 }));
    // Read back, the same entries in the same order.
    const Read read = readBody(Type::PingTimesResponse, body);
    // An assertion rather than an expectation, because the lines below dereference the message.
    ASSERT_TRUE(read.message);
    // Since a later insert lands in front, inserting the entries of user 9 simply in body order
    // would turn them round to { 30 }, { 25, 26 }. The reader has to make up for that, and this
    // comparison would show if it stopped doing so.
    EXPECT_EQ(static_cast<const PingTimesResponse&>(*read.message).pingTimes().map(), pingTimes.map());
    // A second writing must give the same bytes, so passing a message on doesn't reorder its
    // entries.
    EXPECT_EQ(read.message->toArgs().toByteArray(), body);
}

// An unknown status is stored as Undefined, which a sender may also send as 0. The flag is what
// separates the two cases.
TEST(PresenceAndIntercomMessagesTest, AnUndefinedPresenceStatusIsTold)
{
    // The log capture stays in scope for the whole read, because an undefined status logs a line
    // such as "Unexpected intValue: 4". Only the message leaves the lambda.
    const auto read = [](NetworkMessageType::Value type, const QByteArray& body) {
        LogCapture log;
        return readBody(type, body).message;
    };
    // Wraps bare records into a full response body and returns its flag. The name hides the
    // response() helper within this test.
    const auto response = [&](const QByteArray& records) {
        const auto message = read(Type::PresenceStatusesResponse, int32(5) + byteArray(records));
        return static_cast<const PresenceStatusesResponse&>(*message).hasUndefinedPresenceStatus();
    };
    // 0 is a defined value, although it is also what an unknown status is written back as. 7 is
    // BusyMeeting and defined too.
    EXPECT_FALSE(response(presence(7, 0) + presence(8, 1) + presence(9, 7)));
    // One unknown status is enough to set the flag, even next to a good record.
    EXPECT_TRUE(response(presence(7, 2) + presence(8, 4)));
    // The largest value the unsigned status byte can hold.
    EXPECT_TRUE(response(presence(7, 255)));
    // 9 + 8 bytes: the second record lacks its status byte, so it is dropped and must not count as
    // undefined.
    EXPECT_FALSE(response(presence(7, 2) + QByteArray(8, '\x01')));

    // The event keeps its own flag, so it is checked apart from the response. 8 comes directly
    // after the defined 7.
    const auto event = read(Type::PresenceStatusChangedEvent, byteArray(presence(7, 8)));
    EXPECT_TRUE(static_cast<const PresenceStatusChangedEvent&>(*event).hasUndefinedPresenceStatus());
    // clone() hands over a plain pointer, which the unique_ptr takes ownership of.
    const std::unique_ptr<NetworkMessage> copy(event->clone());
    // The flag has to be copied along with the map. The stored status alone no longer shows that
    // the number was unknown, so a clone without the flag would look properly defined.
    EXPECT_TRUE(static_cast<const PresenceStatusChangedEvent&>(*copy).hasUndefinedPresenceStatus());
    const auto defined = read(Type::PresenceStatusChangedEvent, byteArray(presence(7, 6)));
    EXPECT_FALSE(static_cast<const PresenceStatusChangedEvent&>(*defined).hasUndefinedPresenceStatus());
}

// Each set holds one id of its own, so any two sets mixed up while reading fail here by name.
TEST(PresenceAndIntercomMessagesTest, TheIntercomSetsMapOntoTheSummaryInOrder)
{
    const Read read = readBody(Type::SetUserIntercomSummaryRequest,
        int32(5) + int64List({ 1 }) + int64List({ 2 }) + int64List({ 3 }) + int64List({ 4 }));
    ASSERT_TRUE(read.message);
    // Refers into the message owned by read, which therefore has to live until the last check on
    // the request.
    const auto& request = static_cast<const SetUserIntercomSummaryRequest&>(*read.message);
    EXPECT_EQ(request.listenInRoomIds(), FlatSet<qint64>({ 1 }));
    EXPECT_EQ(request.talkToRoomIds(), FlatSet<qint64>({ 2 }));
    EXPECT_EQ(request.watchVideoInRoomIds(), FlatSet<qint64>({ 3 }));
    EXPECT_EQ(request.streamVideoToRoomIds(), FlatSet<qint64>({ 4 }));

    // The event carries the same four sets in the same order, but begins with an Int64 user id
    // instead of an Int32 request id.
    const Read event = readBody(Type::UserIntercomSummaryUpdatedEvent,
        int64(7) + int64List({ 1 }) + int64List({ 2 }) + int64List({ 3 }) + int64List({ 4 }));
    ASSERT_TRUE(event.message);
    // A reference into the message owned by event, valid only as long as event is.
    const UserIntercomSummary& summary
        = static_cast<const UserIntercomSummaryUpdatedEvent&>(*event.message).userIntercomSummary();
    // A default-constructed event prints as Null, so a summary that was read must be told apart
    // from one that was never set.
    EXPECT_FALSE(summary.isNull());
    // Compares the user id and the four sets at once with a summary built through the constructor,
    // which ties the item order to the parameter order.
    EXPECT_EQ(summary, UserIntercomSummary(7, { 1 }, { 2 }, { 3 }, { 4 }));
}

} // namespace presence_and_intercom_messages_test
