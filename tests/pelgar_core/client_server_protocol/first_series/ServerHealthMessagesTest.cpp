/*
 * Checks the requests for server health, ping scores, ping times and a simulated crash, together
 * with the health and crash responses. The helpers describe one health sample twice, as raw items
 * and as an object, so that reading and writing can each be compared with something built
 * independently. The table feeds item lists to check(), including the shorter ones that remain
 * valid. The last test goes the other way, from a built response to its items and back.
 */
#include "PingScoresRequest.h"
#include "PingTimesRequest.h"
#include "ServerHealthRequest.h"
#include "ServerHealthResponse.h"
#include "SimulateServerCrashRequest.h"
#include "SimulateServerCrashResponse.h"

#include "MessageTesting.h"

namespace server_health_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

// The sample's own byte form: 8 Int64, 3 Double, 4 Int32.
QByteArray healthItems()
{
    QByteArray items;
    // Gives 1000, 2000 and so on up to 8000. These must stay equal to the first eight arguments in
    // health(), or the expected text no longer fits the bytes.
    for (qint64 figure = 1; figure <= 8; ++figure) {
        items += int64(figure * 1000);
    }
    items += float64(12.5) + float64(3.25) + float64(1.0);
    // Gives 10, 20, 30 and 40, the last four arguments in health().
    for (qint32 rate = 1; rate <= 4; ++rate) {
        items += int32(rate * 10);
    }
    return items;
}
// The same sample as healthItems(), in the same order. The fifteen figures all differ, so two
// fields swapped in reading or writing cannot go unnoticed in the bytes.
PelgarServerHealth health()
{
    return PelgarServerHealth(1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 12.5, 3.25, 1.0, 10, 20, 30, 40);
}

// The five items every valid health response begins with. Cases append the uptime and the two
// counts, or leave them out, to get the longer and shorter forms.
QByteArray healthFront()
{
    return int32(5) + byteArray(healthItems()) + string(QStringLiteral("2.6.1.25092914")) + int16(21) + int16(21);
}
// The three parameters are the figures a short list lacks; such a list prints them as 0.
QString healthText(qint64 uptime, qint32 connections, qint32 sessions)
{
    return "ServerHealthResponse[m_requestId=5, " + noError() + ", m_pelgarServerHealth=" + health().toString()
        + QStringLiteral(", m_pelgarServerVersion=2.6.1.25092914, m_pelgarServerMinProtocolVersion=21, "
                         "m_pelgarServerMaxProtocolVersion=21, m_pelgarServerUptimeInMillis=%1, "
                         "m_numberOfTcpConnections=%2, m_numberOfUserSessions=%3]")
              .arg(uptime)
              .arg(connections)
              .arg(sessions);
}

// The id is a parameter because a request whose items cannot be used prints 0 for it, not the 5 of
// the other cases.
QString crashText(int crashThreadType, int requestId = 5)
{
    return QStringLiteral("SimulateServerCrashRequest[requestId()=%1, m_crashThreadType=%2]")
        .arg(requestId)
        .arg(crashThreadType);
}

} // namespace

class ServerHealthMessageTest : public testing::TestWithParam<Case> { };

TEST_P(ServerHealthMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// The health response takes its last three figures only when all are there: with seven items the
// uptime of 60000 is dropped too and 0 is written back. With eight items their types count, so an
// Int64 connection count is refused. In that log line -24 and 3 are the low bytes of 1000, the
// sample's first figure. The crash request refuses none of the lists here. An Int32 crash type
// reads as 0, and an Int64 id turns both id and type into 0, although the Int8 after it is well
// formed.
INSTANTIATE_TEST_SUITE_P(ServerHealthMessages, ServerHealthMessageTest,
    testing::Values(Case { "health wanted", Type::ServerHealthRequest, int32(5),
                        QStringLiteral("ServerHealthRequest[requestId()=5]") },
        Case { "health wanted without an id", Type::ServerHealthRequest, {}, {}, { "Wrong args: \"ArgList[]\"" } },
        Case { "ping scores wanted", Type::PingScoresRequest, int32(5),
            QStringLiteral("PingScoresRequest[requestId()=5]") },
        Case { "ping times wanted", Type::PingTimesRequest, int32(5) + int32(3),
            QStringLiteral("PingTimesRequest[requestId()=5, m_maxPingTimesCount=3]") },
        Case { "ping times wanted by an Int64 count", Type::PingTimesRequest, int32(5) + int64(3), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:3]\"" } },
        Case { "health", Type::ServerHealthResponse, healthFront() + int64(60000) + int32(3) + int32(2),
            healthText(60000, 3, 2) },
        // An older server stops after the protocol range; six or seven items read the same.
        Case { "health of five items", Type::ServerHealthResponse, healthFront(), healthText(0, 0, 0), {},
            healthFront() + int64(0) + int32(0) + int32(0), false },
        Case { "health of seven items", Type::ServerHealthResponse, healthFront() + int64(60000) + int32(3),
            healthText(0, 0, 0), {}, healthFront() + int64(0) + int32(0) + int32(0), false },
        Case { "health with a wide connection count", Type::ServerHealthResponse,
            healthFront() + int64(60000) + int64(3) + int32(2), {},
            { "Wrong args: \"ArgList[Int32:5, ByteArray(" + QString::number(healthItems().size())
                + ")[8, -24, 3 .. 0, 0, 0], String[2.6.1.25092914], Int16:21, Int16:21, Int64:60000, Int64:3, "
                  "Int32:2]\"" } },
        Case { "health without a sample", Type::ServerHealthResponse,
            int32(5) + byteArray({}) + string(QStringLiteral("2.6.1.25092914")) + int16(21) + int16(21), {},
            { "Wrong args: \"ArgList[]\"", "Cannot create ChatServerHealth from QByteArray" } },
        Case { "crash here", Type::SimulateServerCrashRequest, int32(5) + int8(0), crashText(0) },
        Case { "crash of one item", Type::SimulateServerCrashRequest, int32(5), crashText(0), {}, int32(5) + int8(0),
            false },
        Case { "crash type -1", Type::SimulateServerCrashRequest, int32(5) + int8(-1), crashText(-1) },
        Case { "crash type of an Int32", Type::SimulateServerCrashRequest, int32(5) + int32(1), crashText(0), {},
            int32(5) + int8(0) },
        Case { "crash of nothing", Type::SimulateServerCrashRequest, {}, crashText(0, 0), {}, int32(0) + int8(0) },
        Case { "crash of an Int64 id", Type::SimulateServerCrashRequest, int64(5) + int8(1), crashText(0, 0), {},
            int32(0) + int8(0) },
        Case { "crash simulated", Type::SimulateServerCrashResponse, int32(5) + errorItem(),
            "SimulateServerCrashResponse[m_requestId=5, " + noError() + "]" }));

// Writing gives the full eight items, so a response written here never relies on the short form.
TEST(ServerHealthMessagesTest, TheServerWritesEveryItem)
{
    const ServerHealthResponse response(5, health(), QStringLiteral("2.6.1.25092914"), 21, 21, 60000, 3, 2);
    EXPECT_EQ(response.toArgs().toByteArray(), healthFront() + int64(60000) + int32(3) + int32(2));
    EXPECT_EQ(response.toString(), healthText(60000, 3, 2));
    const ServerHealthResponse again = ServerHealthResponse::fromArgs(response.toArgs());
    EXPECT_FALSE(again.error().isError());
    // This is the last of the sample's fifteen figures, so getting 40 back means the nested bytes
    // were read to their end.
    EXPECT_EQ(again.pelgarServerHealth().udpDataOutputInBytesPerSecond(), 40);
}

} // namespace server_health_messages_test
