/*
 * Checks the remote control messages in both directions. The first table feeds hand-built bytes to
 * the reader and expects a printed text, log lines and the bytes written back; the second starts
 * from constructed messages and expects their bytes and text. Both pass their rows to check, so a
 * row holds data and no test logic. A last test reads a single input event and looks at it through
 * its getters.
 */
#include "RemoteControlEnabledEvent.h"
#include "RemoteUserInputEvent.h"
#include "SetRemoteControlEnabledRequest.h"
#include "SetRemoteControlEnabledResponse.h"

#include "MessageTesting.h"

namespace remote_control_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

// A gtest fixture has one parameter type, so Case and Built rows need a class each. TEST_P and
// INSTANTIATE_TEST_SUITE_P meet through the class name, so a rename has to reach both.
class RemoteControlMessageTest : public testing::TestWithParam<Case> { };
class BuiltRemoteControlMessageTest : public testing::TestWithParam<Built> { };

TEST_P(RemoteControlMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// User ids are kept as an ordered set: 7, 3, 7 reads as [3,7] and goes back out as 3, 7, so such
// rows also name the written bytes, after the log list. Rows with an empty text are bodies that
// must not read, because one or more items are missing at the end. A response needs its error item
// even on success, where it is an empty ByteArray. Input data prints as its size, and empty data
// is still valid.
INSTANTIATE_TEST_SUITE_P(RemoteControlMessages, RemoteControlMessageTest,
    testing::Values(Case { "enable", Type::SetRemoteControlEnabledRequest, int32(5) + int64(9) + int64List({ 7, 3, 7 }),
                        QStringLiteral("SetRemoteControlEnabledRequest[isNull()=false, requestId()=5, m_roomId=9, "
                                       "m_enabledUserIds=[3,7]]"),
                        {}, int32(5) + int64(9) + int64List({ 3, 7 }) },
        Case { "enable nobody", Type::SetRemoteControlEnabledRequest, int32(5) + int64(9) + int64List({}),
            QStringLiteral("SetRemoteControlEnabledRequest[isNull()=false, requestId()=5, m_roomId=9, "
                           "m_enabledUserIds=[]]") },
        Case { "enable without the users", Type::SetRemoteControlEnabledRequest, int32(5) + int64(9), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:9]\"" } },
        Case { "enabled", Type::SetRemoteControlEnabledResponse, int32(5) + byteArray({}),
            "SetRemoteControlEnabledResponse[m_requestId=5, " + noError() + "]" },
        Case { "enabled without the error item", Type::SetRemoteControlEnabledResponse, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        Case { "who may control", Type::RemoteControlEnabledEvent, int64(2) + int64(9) + int64List({ 8, 4 }),
            QStringLiteral("RemoteControlEnabledEvent[isNull()=false, m_allowerUserId=2, m_roomId=9, "
                           "m_enabledUserIds=[4,8]]"),
            {}, int64(2) + int64(9) + int64List({ 4, 8 }) },
        // This one logs the reader's words alone.
        Case { "who may control, without the room", Type::RemoteControlEnabledEvent, int64(2), {},
            { "\"Cannot read qint64 by index 1\"" } },
        Case { "input", Type::RemoteUserInputEvent, int64(9) + int64(2) + int64(3) + byteArray(QByteArray(24, 'i')),
            QStringLiteral("RemoteUserInputEvent[m_roomId=9, m_masterUserId=2, m_slaveUserId=3, "
                           "m_eventData=QByteArray[size=24]]") },
        Case { "empty input", Type::RemoteUserInputEvent, int64(9) + int64(2) + int64(3) + byteArray({}),
            QStringLiteral("RemoteUserInputEvent[m_roomId=9, m_masterUserId=2, m_slaveUserId=3, "
                           "m_eventData=QByteArray[size=0]]") },
        Case { "input without its data", Type::RemoteUserInputEvent, int64(9) + int64(2) + int64(3), {},
            { "Wrong args: \"ArgList[Int64:9, Int64:2, Int64:3]\"" } }));

TEST_P(BuiltRemoteControlMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// The set drops the second 8 and orders the rest, so 8, 4, 8 is written as 4, 8.
// Default-constructed messages can be written too: room and user ids go out as -1 and the request
// id as 0. The null request and the null event still print their members, while null input prints
// just [Null].
INSTANTIATE_TEST_SUITE_P(RemoteControlMessages, BuiltRemoteControlMessageTest,
    testing::Values(Built { "who may control", make<RemoteControlEnabledEvent>(2, 9, FlatSet<qint64> { 8, 4, 8 }),
                        int64(2) + int64(9) + int64List({ 4, 8 }),
                        QStringLiteral("RemoteControlEnabledEvent[isNull()=false, m_allowerUserId=2, m_roomId=9, "
                                       "m_enabledUserIds=[4,8]]") },
        Built { "enabled", make<SetRemoteControlEnabledResponse>(5, ResponseError(QStringLiteral("No."))),
            int32(5) + errorItem(ResponseError(QStringLiteral("No."))),
            QStringLiteral("SetRemoteControlEnabledResponse[m_requestId=5, "
                           "m_error=ResponseError[m_errorCode.name()=CommonError, m_errorText=No.]]") },
        Built { "null request", make<SetRemoteControlEnabledRequest>(), int32(0) + int64(-1) + int64List({}),
            QStringLiteral("SetRemoteControlEnabledRequest[isNull()=true, requestId()=0, m_roomId=-1, "
                           "m_enabledUserIds=[]]") },
        Built { "null event", make<RemoteControlEnabledEvent>(), int64(-1) + int64(-1) + int64List({}),
            QStringLiteral("RemoteControlEnabledEvent[isNull()=true, m_allowerUserId=-1, m_roomId=-1, "
                           "m_enabledUserIds=[]]") },
        Built { "null input", make<RemoteUserInputEvent>(), int64(-1) + int64(-1) + int64(-1) + byteArray({}),
            QStringLiteral("RemoteUserInputEvent[Null]") }));

// The relay passes on the event it read: what it writes is what the controller sent.
TEST(RemoteControlMessagesTest, InputIsRelayedByteForByte)
{
    // The data starts with a zero byte, which would end it at once if it were handled as a C
    // string, and has bytes above 7f, which are negative as signed chars.
    const QByteArray data = QByteArray::fromHex("00ff7f8001");
    const Read read = readBody(Type::RemoteUserInputEvent, int64(9) + int64(2) + int64(3) + byteArray(data));
    // The lines below dereference the message, so a failed read has to end the test here.
    ASSERT_TRUE(read.message);
    // The cast is unchecked and relies on the type given to readBody above.
    const auto& input = static_cast<const RemoteUserInputEvent&>(*read.message);
    EXPECT_EQ(input.eventData(), data);
    // The two users have different ids, 2 and 3, so swapping them would show.
    EXPECT_EQ(input.masterUserId(), 2);
    EXPECT_EQ(input.slaveUserId(), 3);
    // ff7f is the second and third byte of the data in hex; the text must not spell the data out.
    EXPECT_FALSE(input.toString().contains(QStringLiteral("ff7f")));
}

} // namespace remote_control_messages_test
