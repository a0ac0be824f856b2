/*
 * Control messages are checked against bytes put together by hand, so reader and writer are not
 * merely tested against each other. A message is a two-byte little-endian type followed by typed
 * items; decoding yields an object, or null with the reasons in the critical log. The reading
 * cases go from bytes to object to text and back to bytes, the refused cases pin the exact log
 * lines, and the rest covers writing, null forms, type numbers and request ids.
 */
#include "ArgList.h"
#include "HandBuiltItems.h"
#include "LogCapture.h"
#include "TestPrinters.h"
#include "pelgar_server_control_protocol/ControlPingRequest.h"
#include "pelgar_server_control_protocol/ControlPingResponse.h"
#include "pelgar_server_control_protocol/ControlServerErrorEvent.h"
#include "pelgar_server_control_protocol/CreateOrUpdateAdminAccountCommand.h"
#include "pelgar_server_control_protocol/ServerInitialInfoRequest.h"
#include "pelgar_server_control_protocol/ServerInitialInfoResponse.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pelgar_server_control_protocol;
using namespace hand_built_items;

// Needed for the port alone, which is tried at 65535, the largest value a quint16 holds, and at
// 7000.
QByteArray uint16Item(quint16 value)
{
    return typed<quint16>(5, value);
}

// Type 11 gives the bytes 0b 00 ahead of the items, and a negative type is written in two's
// complement, so -1 gives ff ff.
QByteArray payload(qint16 type, const QByteArray& body)
{
    return littleEndian<qint16>(type) + body;
}

// A refused message leaves the pointer null, and the critical lines then tell why, in the order
// they were logged.
struct Decoded {
    std::unique_ptr<NetworkMessage> message;
    QStringList critical;
};

Decoded decode(const QByteArray& bytes)
{
    // The capture must exist before decoding starts, or the reader's lines would be missed.
    LogCapture log;
    Decoded decoded;
    // The factory returns a raw pointer, which is owned by the result from here on.
    decoded.message.reset(NetworkMessage::createFromByteArray(bytes));
    decoded.critical = log.texts(QtCriticalMsg);
    return decoded;
}

// The body is used twice, as input and as the expected output of writing.
struct ReadCase {
    const char* what;
    NetworkMessageType::Value type;
    QByteArray body;
    QString text;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the case type. Failures then show the case's name.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.what;
}

class ControlMessageReadTest : public ::testing::TestWithParam<ReadCase> { };

// Each message read from hand-built items prints its members and writes the same bytes back;
// an item after the layout is ignored.
TEST_P(ControlMessageReadTest, ReadsPrintsAndWritesBack)
{
    const ReadCase& c = GetParam();
    for (const QByteArray& extra : { QByteArray(), string(QStringLiteral("more")) }) {
        const Decoded decoded = decode(payload(c.type, c.body + extra));
        EXPECT_TRUE(decoded.critical.isEmpty()) << decoded.critical.join('\n').toStdString();
        // A fatal check, because the lines below dereference the message.
        ASSERT_TRUE(decoded.message);
        EXPECT_EQ(decoded.message->type(), NetworkMessageType(c.type));
        EXPECT_FALSE(decoded.message->isNull());
        EXPECT_EQ(decoded.message->toString(), c.text);
        // Compared with the body without the extra item, so the second pass shows that the surplus
        // string is dropped and not carried along.
        EXPECT_EQ(decoded.message->toByteArray(), payload(c.type, c.body));
    }
}

// The ping request's text leaves out its third item, 4242, so only the comparison of written bytes
// proves that it was read. The ping response uses -3 and -1 to show that negative values survive.
// Test names are the indexes 0 to 5, since the descriptions contain spaces, which GoogleTest does
// not accept in names.
INSTANTIATE_TEST_SUITE_P(EveryType, ControlMessageReadTest,
    ::testing::Values(ReadCase { "server error event", NetworkMessageType::ServerErrorEvent,
                          string(QStringLiteral("Disk full")), "ServerErrorEvent[m_explanation=Disk full]" },
        ReadCase { "ping request", NetworkMessageType::PingRequest, int32(7) + int64(1700000000123) + int64(4242),
            "PingRequest[m_requestId=7, m_clientTimestampUtcMillis=1700000000123]" },
        ReadCase { "ping response", NetworkMessageType::PingResponse, int32(-3) + int64(-1),
            "PingResponse[m_requestId=-3, m_clientTimestampUtcMillis=-1]" },
        ReadCase { "initial info request", NetworkMessageType::ServerInitialInfoRequest, int32(42),
            "ServerInitialInfoRequest[m_requestId=42]" },
        ReadCase { "initial info response", NetworkMessageType::ServerInitialInfoResponse,
            int32(42) + int64(99) + string(QStringLiteral("/srv/pelgar")) + string(QStringLiteral("10.0.0.1"))
                + uint16Item(65535),
            "ServerInitialInfoResponse[isNull()=false, requestId()=42, m_processId=99, "
            "m_workingDirectory=/srv/pelgar, m_host=10.0.0.1, m_port=65535]" },
        ReadCase { "admin account command", NetworkMessageType::CreateOrUpdateAdminAccountCommand,
            string(QStringLiteral("admin")) + string(QStringLiteral("d0b8843a315ba107dd2edcd47a66013be028ab0f"))
                + int64(1234),
            "CreateOrUpdateAdminAccountCommand[isNull()=false, m_userName=admin, "
            "m_passwordHash=d0b8843a315ba107dd2edcd47a66013be028ab0f, m_lastModifiedUtcMillis=1234]" }),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::to_string(param.index); });

// The reader's line for a list that lacks an item of the layout.
QString wrongArgs(const QByteArray& items)
{
    ArgList args;
    // The items must parse as a list here, even an empty one, and merely not fit the message.
    // Items cut off in the middle fail earlier and are expected with "Cannot create args" instead.
    EXPECT_TRUE(ArgList::fromByteArray(items, &args));
    return QStringLiteral("Wrong args: ") + args.toLogString();
}

struct RefusedCase {
    const char* what;
    QByteArray bytes;
    QStringList critical;
};

TEST(ControlMessageRefusedTest, RefusesWithTheReasonLogged)
{
    // The rows follow the stages of reading. Fewer than two bytes count as type 0, which is
    // refused in turn, hence two lines. Type 5 first logs its own number and then ends as 0 too,
    // whereas a real 0 logs only the second line. The item cut to three bytes would need five.
    const RefusedCase cases[] = {
        { "one byte", QByteArray::fromHex("0b"),
            { "serializedNetworkMessage.length() too small:  1 . Must be at least 2 .",
                "Unexpected NetworkMessage::NetworkMessageType: 0" } },
        { "empty", QByteArray(),
            { "serializedNetworkMessage.length() too small:  0 . Must be at least 2 .",
                "Unexpected NetworkMessage::NetworkMessageType: 0" } },
        { "type 0", payload(0, int32(1)), { "Unexpected NetworkMessage::NetworkMessageType: 0" } },
        { "unlisted type", payload(5, int32(1)),
            { "Unexpected value: 5", "Unexpected NetworkMessage::NetworkMessageType: 0" } },
        { "negative type", payload(-1, int32(1)),
            { "Unexpected value: -1", "Unexpected NetworkMessage::NetworkMessageType: 0" } },
        { "no items", QByteArray::fromHex("0b00"),
            { wrongArgs(QByteArray()), "Cannot create PingResponse from QByteArray" } },
        { "Int64 for the request id", payload(11, int64(1) + int64(2)),
            { wrongArgs(int64(1) + int64(2)), "Cannot create PingResponse from QByteArray" } },
        { "items cut short", payload(12, int32(1).left(3)), { "Cannot create args" } },
        { "port item missing", payload(13, int32(1) + int64(2) + string("a") + string("b")),
            { wrongArgs(int32(1) + int64(2) + string("a") + string("b")),
                "Cannot create ServerInitialInfoResponse from QByteArray" } },
    };
    for (const RefusedCase& c : cases) {
        // All rows share the same checks, so the trace tells which row failed.
        SCOPED_TRACE(c.what);
        const Decoded decoded = decode(c.bytes);
        EXPECT_FALSE(decoded.message);
        EXPECT_EQ(decoded.critical, c.critical);
    }
}

TEST(ControlMessageWriteTest, ByteFormsAndNullForms)
{
    EXPECT_EQ(PingRequest(1, 1700000000123, 77).toByteArray(),
        QByteArray::fromHex("0a00") + int32(1) + int64(1700000000123) + int64(77));
    EXPECT_EQ(ServerInitialInfoResponse(42, 7, QStringLiteral("/w"), QStringLiteral("h"), 7000).toByteArray(),
        QByteArray::fromHex("0d00") + int32(42) + int64(7) + string(QStringLiteral("/w")) + string(QStringLiteral("h"))
            + uint16Item(7000));
    // The worked example of the item encoding: 13 bytes after the two type bytes.
    EXPECT_EQ(ServerInitialInfoRequest(5).toByteArray(),
        QByteArray::fromHex("0c00"
                            "0605000000"));

    // Default-constructed messages print in two ways: four as a bare "[Null]", the other two with
    // every member at its empty or zero value.
    EXPECT_EQ(ServerErrorEvent().toString(), "ServerErrorEvent[Null]");
    EXPECT_EQ(PingRequest().toString(), "PingRequest[Null]");
    EXPECT_EQ(PingResponse().toString(), "PingResponse[Null]");
    EXPECT_EQ(ServerInitialInfoRequest().toString(), "ServerInitialInfoRequest[Null]");
    EXPECT_EQ(ServerInitialInfoResponse().toString(),
        "ServerInitialInfoResponse[isNull()=true, requestId()=0, m_processId=0, m_workingDirectory=, m_host=, "
        "m_port=0]");
    EXPECT_EQ(CreateOrUpdateAdminAccountCommand().toString(),
        "CreateOrUpdateAdminAccountCommand[isNull()=true, m_userName=, m_passwordHash=, m_lastModifiedUtcMillis=0]");
    EXPECT_TRUE(PingRequest().isNull());
}

TEST(ControlMessageTypeTest, NamesAndUnlistedNumbers)
{
    EXPECT_EQ(NetworkMessageType(NetworkMessageType::CreateOrUpdateAdminAccountCommand).name(),
        "CreateOrUpdateAdminAccountCommand");
    EXPECT_EQ(
        NetworkMessageType::fromInt(14), NetworkMessageType(NetworkMessageType::CreateOrUpdateAdminAccountCommand));
    LogCapture log;
    // 15 lies just past the last number used here, 2 and 9 fall into gaps, and -14 shows that the
    // sign is not dropped. Each logs one line and becomes Unknown.
    for (const int unlisted : { 2, 9, 15, -14 }) {
        EXPECT_EQ(NetworkMessageType::fromInt(unlisted), NetworkMessageType(NetworkMessageType::Unknown));
    }
    EXPECT_EQ(log.texts(QtCriticalMsg),
        (QStringList {
            "Unexpected value: 2", "Unexpected value: 9", "Unexpected value: 15", "Unexpected value: -14" }));
}

TEST(ControlRequestIdTest, CountsUpByOne)
{
    const qint32 first = Request::generateRequestId();
    // Only a lower bound is checked, because other code in the same process may have drawn ids
    // before. The two steps after it are exact, which holds as long as nothing else draws ids in
    // between.
    EXPECT_GE(first, 1);
    EXPECT_EQ(Request::generateRequestId(), first + 1);
    EXPECT_EQ(Request::generateRequestId(), first + 2);
}

} // namespace
