/*
 * Checks the call and screen-sharing messages from two sides. A table pairs bodies built item by
 * item with the text a message must print or, for a refused body, the log line expected, and the
 * fixture hands its rows to the shared check(). A plain test then builds the screen-sharing event
 * directly and compares its written bytes with the same item helpers.
 */
#include "ScreenSharingFinishedEvent.h"
#include "StartCallRequest.h"
#include "StartCallResponse.h"

#include "MessageTesting.h"

namespace call_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

class CallMessageTest : public testing::TestWithParam<Case> { };

TEST_P(CallMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// Item types count, not just values: room 9 as an Int64 is accepted, while the same 9 as an Int32
// is refused, and the log prints the items as received. An empty call id is valid and leaves
// nothing after its equals sign.
INSTANTIATE_TEST_SUITE_P(CallMessages, CallMessageTest,
    testing::Values(
        Case { "call", Type::StartCallRequest, int32(5) + byteArray("\xab\x01") + int64(9) + int64(3),
            QStringLiteral("StartCallRequest[requestId()=5, m_callId=ab01, m_roomId=9, m_calleeUserId=3]") },
        Case { "call without an id", Type::StartCallRequest, int32(5) + byteArray({}) + int64(9) + int64(3),
            QStringLiteral("StartCallRequest[requestId()=5, m_callId=, m_roomId=9, m_calleeUserId=3]") },
        Case { "call into an Int32 room", Type::StartCallRequest, int32(5) + byteArray("\x0b") + int32(9) + int64(3),
            {}, { "Wrong args: \"ArgList[Int32:5, ByteArray(1)[11], Int32:9, Int64:3]\"" } },
        Case { "call without a callee", Type::StartCallRequest, int32(5) + byteArray("\x0b") + int64(9), {},
            { "Wrong args: \"ArgList[Int32:5, ByteArray(1)[11], Int64:9]\"" } },
        Case { "call reached the callee", Type::StartCallResponse, int32(5) + errorItem(),
            "StartCallResponse[m_requestId=5, " + noError() + "]" },
        Case { "call reached nobody", Type::StartCallResponse,
            int32(5) + errorItem(ResponseError(QStringLiteral("No network connection to the callee"))),
            QStringLiteral("StartCallResponse[m_requestId=5, m_error=ResponseError[m_errorCode.name()=CommonError, "
                           "m_errorText=No network connection to the callee]]") },
        Case { "screen sharing finished", Type::ScreenSharingFinishedEvent, int64(12) + int64(7),
            QStringLiteral("ScreenSharingFinishedEvent[m_roomId=12, m_screenPublisherUserId=7]") },
        Case { "screen sharing finished without its publisher", Type::ScreenSharingFinishedEvent, int64(12), {},
            { "Wrong args: \"ArgList[Int64:12]\"" } }));

TEST(CallMessagesTest, TheServerTellsTheEndOfAScreenShare)
{
    const ScreenSharingFinishedEvent event(12, 7);
    // Room 12 goes before publisher 7, and no request id stands in front, so the body is two Int64
    // items.
    EXPECT_EQ(event.toArgs().toByteArray(), int64(12) + int64(7));
    // A default-built event still answers roomId() with 0, while its text shows Null in place of
    // the fields.
    EXPECT_EQ(ScreenSharingFinishedEvent().roomId(), 0);
    EXPECT_EQ(ScreenSharingFinishedEvent().toString(), QStringLiteral("ScreenSharingFinishedEvent[Null]"));
}

} // namespace call_messages_test
