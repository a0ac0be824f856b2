/*
 * Checks the network messages for calls and room invitations in two directions. Rows of Case hold
 * a hand-built body that is read into a message, printed and written back, while rows of Built
 * start from a constructed message and compare the body and the text it produces. Both tables hand
 * their rows to check() from the shared testing helpers. Separate tests cover the names and number
 * conversion of CallEndReason, and the mark a CallEndedEvent carries when it was read from a
 * number that is no defined reason.
 */
#include "AcceptCallRequest.h"
#include "AcceptCallResponse.h"
#include "AcceptInviteResponse.h"
#include "CallAcceptedEvent.h"
#include "CallEndedEvent.h"
#include "DeclineInviteResponse.h"
#include "EndCallRequest.h"
#include "EndCallResponse.h"
#include "IncomingCallEvent.h"
#include "SendInviteResponse.h"

#include "MessageTesting.h"
#include "ResponseTexts.h"

namespace call_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using namespace response_texts;
using Type = NetworkMessageType;

namespace {

// Has a leading zero digit and bytes outside ASCII, so a text form that drops zeros or treats the
// id as characters would show up. Messages print it in hexadecimal, 01abff, but the argument list
// of a "Wrong args" log shows signed bytes: 0xab is 171, or -85, and 0xff is -1, hence [1, -85,
// -1].
const QByteArray kCallId = QByteArray::fromHex("01abff");
const ResponseError kLost(ResponseErrorCode::CommonError, QStringLiteral("Network connection to the caller was lost"));
// Must stay below kLost: globals of one source file are initialized in the order of their
// definitions, and this one is computed from it.
const QString kLostText = errorText(kLost);

// A call id of several kilobytes, which the protocol allows.
const QByteArray kLongCallId = QByteArray(4096, '\x5a');

} // namespace

// A GoogleTest fixture has one parameter type, so bodies to read and messages to write need
// separate fixtures. It holds no state; what a run needs comes with its row.
class CallMessageTest : public testing::TestWithParam<Case> { };
class BuiltCallMessageTest : public testing::TestWithParam<Built> { };

TEST_P(CallMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// A row gives a label, the message type, the body and the expected text, then the expected log
// messages and, where it differs from the input, the body written back. A text of {} goes with a
// body whose items do not fit, and the log lists what arrived. Reason 7 shows the long form: it is
// logged, prints as Failed and is written back as int8(0), so the 7 does not survive the round
// trip. GoogleTest numbers the rows from 0, so inserting one renumbers those after it.
INSTANTIATE_TEST_SUITE_P(CallMessages, CallMessageTest,
    testing::Values(Case { "end", Type::EndCallRequest, int32(5) + byteArray(kCallId),
                        QStringLiteral("EndCallRequest[requestId()=5, m_callId=01abff]") },
        Case { "end with an empty call id", Type::EndCallRequest, int32(5) + byteArray({}),
            QStringLiteral("EndCallRequest[requestId()=5, m_callId=]") },
        Case { "end with a long call id", Type::EndCallRequest, int32(5) + byteArray(kLongCallId),
            "EndCallRequest[requestId()=5, m_callId=" + QString::fromLatin1(kLongCallId.toHex()) + "]" },
        Case { "end with a String call id", Type::EndCallRequest, int32(5) + string(QStringLiteral("ab")), {},
            { "Wrong args: \"ArgList[Int32:5, String[ab]]\"" } },
        Case { "ended", Type::EndCallResponse, int32(5) + errorItem(), responseText("EndCallResponse", noError()) },
        Case { "ended without the error item", Type::EndCallResponse, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        Case { "accept", Type::AcceptCallRequest, int32(5) + byteArray(kLongCallId),
            "AcceptCallRequest[requestId()=5, m_callId=" + QString::fromLatin1(kLongCallId.toHex()) + "]" },
        Case { "accept without the call id", Type::AcceptCallRequest, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        Case { "accepted", Type::AcceptCallResponse, int32(5) + errorItem(),
            responseText("AcceptCallResponse", noError()) },
        Case { "caller lost", Type::AcceptCallResponse, int32(5) + errorItem(kLost),
            responseText("AcceptCallResponse", kLostText) },
        // An error item that does not read is NoError (the protocol core logs it).
        Case { "accepted with garbled error bytes", Type::AcceptCallResponse, int32(5) + byteArray("\x63"),
            responseText("AcceptCallResponse", noError()), { "Invalid serializedResponseError" },
            int32(5) + errorItem() },
        Case { "ringing", Type::IncomingCallEvent, byteArray(kCallId) + int64(7) + int64(-3),
            QStringLiteral("IncomingCallEvent[m_callId=01abff, m_roomId=7, m_callerUserId=-3]") },
        Case { "ringing with an Int64 call id", Type::IncomingCallEvent, int64(1) + int64(7) + int64(3), {},
            { "Wrong args: \"ArgList[Int64:1, Int64:7, Int64:3]\"" } },
        Case { "answered", Type::CallAcceptedEvent, byteArray(kCallId),
            QStringLiteral("CallAcceptedEvent[m_callId=01abff]") },
        Case { "answered with an empty call id", Type::CallAcceptedEvent, byteArray({}),
            QStringLiteral("CallAcceptedEvent[m_callId=]") },
        Case { "answered elsewhere", Type::CallEndedEvent, byteArray(kLongCallId) + int8(4),
            "CallEndedEvent[m_callId=" + QString::fromLatin1(kLongCallId.toHex()) + ", m_reason=AnsweredElsewhere]" },
        Case { "ended for an undefined reason", Type::CallEndedEvent, byteArray(kCallId) + int8(7),
            QStringLiteral("CallEndedEvent[m_callId=01abff, m_reason=Failed]"), { "Unexpected CallEndReason value: 7" },
            byteArray(kCallId) + int8(0) },
        Case { "ended for a negative reason", Type::CallEndedEvent, byteArray(kCallId) + int8(-1),
            QStringLiteral("CallEndedEvent[m_callId=01abff, m_reason=Failed]"),
            { "Unexpected CallEndReason value: -1" }, byteArray(kCallId) + int8(0) },
        Case { "ended with an Int32 reason", Type::CallEndedEvent, byteArray(kCallId) + int32(1), {},
            { "Wrong args: \"ArgList[ByteArray(3)[1, -85, -1], Int32:1]\"" } },
        // Invitations: vocabulary only.
        Case { "invite", Type::SendInviteRequest, int32(5) + int64(7) + int64(8),
            QStringLiteral("SendInviteRequest[requestId()=5, m_roomId=7, m_recipientUserId=8]") },
        Case { "invite without the recipient", Type::SendInviteRequest, int32(5) + int64(7), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:7]\"" } },
        Case { "invite refused", Type::SendInviteResponse, int32(5) + errorItem(kLost),
            responseText("SendInviteResponse", kLostText) },
        Case { "invited", Type::InviteReceivedEvent, int64(7) + int64(8),
            QStringLiteral("InviteReceivedEvent[m_roomId=7, m_senderUserId=8]") },
        Case { "accept invitation", Type::AcceptInviteRequest, int32(5) + int64(7) + int64(8),
            QStringLiteral("AcceptInviteRequest[requestId()=5, m_roomId=7, m_senderUserId=8]") },
        Case { "invitation accepted", Type::AcceptInviteResponse, int32(5) + errorItem(),
            responseText("AcceptInviteResponse", noError()) },
        Case { "invitation accepted by the recipient", Type::InviteAcceptedEvent, int64(7) + int64(9),
            QStringLiteral("InviteAcceptedEvent[m_roomId=7, m_recipientUserId=9]") },
        Case { "decline invitation", Type::DeclineInviteRequest, int32(5) + int64(0) + int64(-1),
            QStringLiteral("DeclineInviteRequest[requestId()=5, m_roomId=0, m_senderUserId=-1]") },
        Case { "invitation declined", Type::DeclineInviteResponse, int32(5) + errorItem(),
            responseText("DeclineInviteResponse", noError()) },
        Case { "invitation declined by the recipient", Type::InviteDeclinedEvent, int64(7) + int64(9),
            QStringLiteral("InviteDeclinedEvent[m_roomId=7, m_recipientUserId=9]") },
        Case { "invitation declined without the recipient", Type::InviteDeclinedEvent, int64(7), {},
            { "Wrong args: \"ArgList[Int64:7]\"" } }));

// Covers the way from constructor to bytes. A default-constructed message can be written as well:
// EndCallRequest gives int32(0) and an empty byte array although its text is just Null.
TEST_P(BuiltCallMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// The first row spells its bytes out instead of using the item helpers, which pins the format
// itself. 18 marks a byte array, 03000000 is its length 3 with the low byte first, and 08 marks an
// Int64 whose eight bytes follow, again low byte first. The spaces are for the reader, as
// fromHex() skips characters that are not hexadecimal digits.
INSTANTIATE_TEST_SUITE_P(CallMessages, BuiltCallMessageTest,
    testing::Values(Built { "ringing", make<IncomingCallEvent>(kCallId, 7, 3),
                        QByteArray::fromHex("1803000000 01abff 080700000000000000 080300000000000000"),
                        QStringLiteral("IncomingCallEvent[m_callId=01abff, m_roomId=7, m_callerUserId=3]") },
        Built { "answered", make<CallAcceptedEvent>(QByteArray()), byteArray({}),
            QStringLiteral("CallAcceptedEvent[m_callId=]") },
        // The reason travels as its low byte.
        Built { "declined elsewhere", make<CallEndedEvent>(kCallId, CallEndReason::DeclinedElsewhere),
            byteArray(kCallId) + int8(5),
            QStringLiteral("CallEndedEvent[m_callId=01abff, m_reason=DeclinedElsewhere]") },
        Built { "caller lost", make<AcceptCallResponse>(5, kLost), int32(5) + errorItem(kLost),
            responseText("AcceptCallResponse", kLostText) },
        Built { "ended", make<EndCallResponse>(5, ResponseError()), int32(5) + errorItem(),
            responseText("EndCallResponse", noError()) },
        Built { "invitation refused", make<AcceptInviteResponse>(5, kLost), int32(5) + errorItem(kLost),
            responseText("AcceptInviteResponse", kLostText) },
        Built { "null end", make<EndCallRequest>(), int32(0) + byteArray({}), QStringLiteral("EndCallRequest[Null]") },
        Built { "null ended event", make<CallEndedEvent>(), byteArray({}) + int8(0),
            QStringLiteral("CallEndedEvent[Null]") }));

TEST(CallMessagesTest, ReasonNames)
{
    // The position in the list is the number sent over the network, from 0 for Failed to 6 for
    // Unanswered. Reordering the names would therefore claim a different protocol, and a new
    // reason belongs at the end.
    const QStringList names { "Failed", "RemoteEnded", "Canceled", "Declined", "AnsweredElsewhere", "DeclinedElsewhere",
        "Unanswered" };
    for (int value = 0; value < names.size(); ++value) {
        EXPECT_EQ(CallEndReason::fromInt(value).name(), names.at(value));
    }
    // Has to exist before the two calls below, since it collects the messages they log.
    LogCapture log;
    // fromInt() replaces an undefined number by Failed and logs it, so a caller gets a defined
    // reason back.
    EXPECT_EQ(CallEndReason::fromInt(-7), CallEndReason(CallEndReason::Failed));
    // Casting straight to Value goes around that replacement and keeps the 9. name() then falls
    // back to the digits and logs its own message.
    EXPECT_EQ(CallEndReason(CallEndReason::Value(9)).name(), QStringLiteral("9"));
    EXPECT_EQ(log.texts(QtCriticalMsg), (QStringList { "Unexpected CallEndReason value: -7", "Unhandled m_value: 9" }));
}

// The call manager must not take Failed for a reason the client really gave.
TEST(CallMessagesTest, UndefinedReasonIsKnownAsSuch)
{
    // Returns the event by value: the message belongs to the local Read, so a reference to it
    // would dangle once the lambda returns.
    const auto readReason = [](qint8 reason) {
        const Read read = readBody(Type::CallEndedEvent, byteArray(kCallId) + int8(reason));
        return *dynamic_cast<const CallEndedEvent*>(read.message.get());
    };
    // 0 is the telling one, as it is a Failed that was really sent; 3 lies in the middle and 6 is
    // the last defined reason.
    for (const qint8 reason : { 0, 3, 6 }) {
        // The cast makes a failure print a number; qint8 is a character type and would be streamed
        // as a character.
        EXPECT_FALSE(readReason(reason).isReasonUndefined()) << int(reason);
    }
    // The first number past the defined ones, a negative one, and the largest a qint8 can hold.
    for (const qint8 reason : { 7, -1, 127 }) {
        const CallEndedEvent event = readReason(reason);
        EXPECT_TRUE(event.isReasonUndefined()) << int(reason);
        // An undefined reason reads as Failed, so a copy could not work the mark out again from
        // its reason; clone() has to carry it along. The caller owns the clone, hence the
        // unique_ptr.
        const std::unique_ptr<NetworkMessage> copy(event.clone());
        EXPECT_TRUE(static_cast<const CallEndedEvent&>(*copy).isReasonUndefined());
    }
}

} // namespace call_messages_test
