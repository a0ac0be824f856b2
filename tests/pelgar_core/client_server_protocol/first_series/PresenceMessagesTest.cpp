/*
 * Checks the requests for presence status, idle state, user pictures, thumbnails and intercom
 * summaries, with the answers to the two setters. Table rows give a body, the text to print, the
 * expected log and, where the message writes something else than it read, the body written back.
 * Single tests cover what the table cannot show: the flag that marks an unknown status number, and
 * requests built in code instead of read from bytes.
 */
#include "SetIdleStateRequest.h"
#include "SetIdleStateResponse.h"
#include "SetPresenceStatusRequest.h"
#include "SetPresenceStatusResponse.h"
#include "UserIntercomSummariesRequest.h"
#include "UserPictureRequest.h"
#include "UserPicturesChecksumRequest.h"
#include "UserThumbnailsRequest.h"

#include "MessageTesting.h"

namespace presence_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

// Puts the status name into the request's expected text; the request id is fixed at 5, so rows
// that use this must send int32(5).
QString presenceText(const char* status)
{
    return QStringLiteral("SetPresenceStatusRequest[requestId()=5, m_presenceStatus.name()=%1]")
        .arg(QLatin1String(status));
}

} // namespace

class PresenceMessageTest : public testing::TestWithParam<Case> { };

TEST_P(PresenceMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// Rows with a sixth value are those whose body changes on the way: ids 9, 2, 9 are written back as
// 2, 9, and status 4 as 0. The empty braces before it stand for an empty log. A wrong item type
// refuses the whole message, as with Int32 2 for a status or Int8 1 for the idle flag, while a
// wrong number in the right type is logged and read as Undefined.
INSTANTIATE_TEST_SUITE_P(PresenceMessages, PresenceMessageTest,
    testing::Values(Case { "picture checksums", Type::UserPicturesChecksumRequest, int32(5),
                        QStringLiteral("UserPicturesChecksumRequest[requestId()=5]") },
        Case { "picture checksums of nothing", Type::UserPicturesChecksumRequest, {}, {},
            { "Wrong args: \"ArgList[]\"" } },
        Case { "intercom summaries", Type::UserIntercomSummariesRequest, int32(5),
            QStringLiteral("UserIntercomSummariesRequest[requestId()=5]") },
        Case { "intercom summaries of an Int64 id", Type::UserIntercomSummariesRequest, int64(5), {},
            { "Wrong args: \"ArgList[Int64:5]\"" } },
        Case { "picture", Type::UserPictureRequest, int32(5) + int64(3) + int64(1000),
            QStringLiteral("UserPictureRequest[requestId()=5, m_userId=3, m_userPictureLastModifiedUtcMillis=1000]") },
        Case { "picture without the copy's time", Type::UserPictureRequest, int32(5) + int64(3), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:3]\"" } },
        // The ids become a set; the text shows only how many.
        Case { "thumbnails", Type::UserThumbnailsRequest, int32(5) + int64List({ 9, 2, 9 }),
            QStringLiteral("UserThumbnailsRequest[m_userIds.size()=2]"), {}, int32(5) + int64List({ 2, 9 }) },
        Case { "thumbnails of nobody", Type::UserThumbnailsRequest, int32(5) + int64List({}),
            QStringLiteral("UserThumbnailsRequest[m_userIds.size()=0]") },
        Case { "thumbnails of one raw id", Type::UserThumbnailsRequest, int32(5) + byteArray(littleEndian<qint64>(2)),
            {}, { "Wrong args: \"ArgList[Int32:5, ByteArray(8)[2, 0, 0 .. 0, 0, 0]]\"" } },
        // 0 is Undefined as such; 4, negative numbers and numbers above 7 are no status.
        Case { "available", Type::SetPresenceStatusRequest, int32(5) + int8(2), presenceText("Available") },
        Case { "busy in a meeting", Type::SetPresenceStatusRequest, int32(5) + int8(7), presenceText("BusyMeeting") },
        Case { "undefined", Type::SetPresenceStatusRequest, int32(5) + int8(0), presenceText("Undefined") },
        Case { "status 4", Type::SetPresenceStatusRequest, int32(5) + int8(4), presenceText("Undefined"),
            { "Unexpected intValue: 4" }, int32(5) + int8(0) },
        Case { "status -1", Type::SetPresenceStatusRequest, int32(5) + int8(-1), presenceText("Undefined"),
            { "Unexpected intValue: -1" }, int32(5) + int8(0) },
        Case { "status as an Int32", Type::SetPresenceStatusRequest, int32(5) + int32(2), {},
            { "Wrong args: \"ArgList[Int32:5, Int32:2]\"" } },
        Case { "idle", Type::SetIdleStateRequest, int32(5) + boolean(true),
            QStringLiteral("SetIdleStateRequest[requestId()=5, m_isIdleState=true]") },
        Case { "idle as an Int8", Type::SetIdleStateRequest, int32(5) + int8(1), {},
            { "Wrong args: \"ArgList[Int32:5, Int8:1]\"" } },
        Case { "idle state set", Type::SetIdleStateResponse, int32(5) + errorItem(),
            "SetIdleStateResponse[m_requestId=5, " + noError() + "]" },
        Case { "presence status set", Type::SetPresenceStatusResponse, int32(5) + errorItem(),
            "SetPresenceStatusResponse[m_requestId=5, " + noError() + "]" },
        Case { "presence status set without an error item", Type::SetPresenceStatusResponse, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } }));

// Both an unknown number and a plain 0 print as Undefined; the flag is what separates them. It
// does not survive being written: 4 goes out as 0, and a 0 read again leaves the flag false.
TEST(PresenceMessagesTest, AnUndefinedStatusIsTold)
{
    // Builds the items directly and skips the payload, so only fromArgs() is exercised.
    const auto statusOf = [](qint8 value) {
        ArgList args;
        args.appendInt32(5);
        args.appendInt8(value);
        // Must be alive while fromArgs() runs, since numbers such as 4 and 8 are logged there; the
        // lines themselves are compared in the table.
        LogCapture log;
        return SetPresenceStatusRequest::fromArgs(args);
    };
    EXPECT_TRUE(statusOf(4).isPresenceStatusUndefined());
    // 8 is the first number past the highest status, 7.
    EXPECT_TRUE(statusOf(8).isPresenceStatusUndefined());
    // 0 is a defined value that happens to be named Undefined, so the flag stays false.
    EXPECT_FALSE(statusOf(0).isPresenceStatusUndefined());
    EXPECT_FALSE(statusOf(3).isPresenceStatusUndefined());
    EXPECT_EQ(statusOf(3).presenceStatus(), PresenceStatus::Away);
}

TEST(PresenceMessagesTest, TheWebApiAsksForOneThumbnail)
{
    // Request id 0 is accepted and written like any other, and a single id still travels as a list
    // of one.
    const UserThumbnailsRequest request(0, FlatSet<qint64>(QList<qint64> { 4 }));
    EXPECT_EQ(request.toArgs().toByteArray(), int32(0) + int64List({ 4 }));
    EXPECT_EQ(SetIdleStateRequest().toString(), QStringLiteral("SetIdleStateRequest[Null]"));
}

} // namespace presence_messages_test
