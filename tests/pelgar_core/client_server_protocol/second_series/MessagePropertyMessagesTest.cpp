/*
 * Checks, byte by byte, the requests and responses that change one property of a text message:
 * reaction, type, priority, issue type, issue status and meeting time. One table starts from body
 * bytes and gives the text, log lines and rewritten bytes expected of the message read from them.
 * A second table starts from messages built in code and gives their bytes and text. Both hand
 * their rows to check(). The last test covers what the tables don't show: whether a request still
 * knows that its value was undefined once a fallback has taken its place.
 */
#include "SetIssueStatusRequest.h"
#include "SetIssueStatusResponse.h"
#include "SetIssueTypeRequest.h"
#include "SetIssueTypeResponse.h"
#include "SetMeetingDateTimeDurationRequest.h"
#include "SetMeetingDateTimeDurationResponse.h"
#include "SetTextMessagePriorityRequest.h"
#include "SetTextMessagePriorityResponse.h"
#include "SetTextMessageTypeRequest.h"
#include "SetTextMessageTypeResponse.h"
#include "SetTextMessageUserReactionRequest.h"
#include "SetTextMessageUserReactionResponse.h"

#include "MessageTesting.h"
#include "ResponseTexts.h"

namespace message_property_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using namespace response_texts;
using Type = NetworkMessageType;

namespace {

// Shared by the rows that expect a refusal, so the bytes from errorItem(kNotFound) and the
// expected text describe the same error.
const ResponseError kNotFound(ResponseErrorCode::ClientError, QStringLiteral("No such message."));
// Derived from kNotFound, so it has to stay below it: constants in one source file are initialized
// from top to bottom.
const QString kNotFoundText = errorText(kNotFound);

// The start from the first eight bytes and the duration from the last eight.
const QByteArray kDuration = littleEndian<qint64>(1700000000000) + littleEndian<qint64>(3600000);

// Fits only the requests that print their id as requestId(). The reaction request prints
// m_requestId instead, so its rows spell out the whole text. The ids 5 and 4 are fixed here, and a
// row using this helper must start its body with int32(5) + int64(4).
QString requestText(const char* className, const QString& value)
{
    // With "SetIssueTypeRequest" and "m_issueType.name()=Bug" this gives
    // SetIssueTypeRequest[requestId()=5, m_textMessageId=4, m_issueType.name()=Bug].
    return QLatin1String(className) + "[requestId()=5, m_textMessageId=4, " + value + "]";
}

} // namespace

// The two tables need separate fixtures because a parameterized fixture takes one parameter type:
// Case begins with bytes, Built with a finished message.
class MessagePropertyMessageTest : public testing::TestWithParam<Case> { };
class BuiltMessagePropertyMessageTest : public testing::TestWithParam<Built> { };

TEST_P(MessagePropertyMessageTest, ReadsPrintsAndWritesBack)
{
    // The type of the parameter selects the check() overload, so this body and the one for Built
    // look alike but test opposite directions.
    check(GetParam());
}

// A row holds its name, message type, body, expected text, expected log lines and, where the
// rewritten bytes differ from the body, those bytes. An empty text goes with a body that is
// refused. A value of the right width but without a meaning is not refused: priority 9 logs
// "Unexpected value: 9", prints Normal and is written back as 3. A value of the wrong width is
// refused, as with an Int8 where the type needs an Int16. An empty reaction is accepted, while an
// empty meeting time is not. The 15-byte meeting time logs twice, first for its length and then
// for the arguments; its log shows signed bytes, so 0xE5 of the start time appears as -27.
INSTANTIATE_TEST_SUITE_P(MessagePropertyMessages, MessagePropertyMessageTest,
    testing::Values(Case { "reaction", Type::SetTextMessageUserReactionRequest,
                        int32(5) + int64(4) + string(QString::fromUtf8("\xf0\x9f\x91\x8d")),
                        QString::fromUtf8("SetTextMessageUserReactionRequest[m_requestId=5, m_textMessageId=4, "
                                          "m_reactionUnicodeText=\xf0\x9f\x91\x8d]") },
        Case { "reaction taken back", Type::SetTextMessageUserReactionRequest, int32(5) + int64(4) + string({}),
            QStringLiteral("SetTextMessageUserReactionRequest[m_requestId=5, m_textMessageId=4, "
                           "m_reactionUnicodeText=]") },
        // This one logs the reader's words alone.
        Case { "reaction as a number", Type::SetTextMessageUserReactionRequest, int32(5) + int64(4) + int64(1), {},
            { "\"Cannot read QString by index 2\"" } },
        Case { "reaction set", Type::SetTextMessageUserReactionResponse, int32(5) + errorItem(kNotFound),
            responseText("SetTextMessageUserReactionResponse", kNotFoundText) },
        Case { "made an issue", Type::SetTextMessageTypeRequest, int32(5) + int64(4) + int16(256),
            requestText("SetTextMessageTypeRequest", "m_textMessageType.name()=Issue") },
        Case { "made an undefined type", Type::SetTextMessageTypeRequest, int32(5) + int64(4) + int16(1),
            requestText("SetTextMessageTypeRequest", "m_textMessageType.name()=Regular"), { "Unexpected value: 1" },
            int32(5) + int64(4) + int16(0) },
        Case { "type as an Int8", Type::SetTextMessageTypeRequest, int32(5) + int64(4) + int8(0), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:4, Int8:0]\"" } },
        Case { "type set", Type::SetTextMessageTypeResponse, int32(5) + errorItem(),
            responseText("SetTextMessageTypeResponse", noError()) },
        Case { "priority", Type::SetTextMessagePriorityRequest, int32(5) + int64(4) + int8(0),
            requestText("SetTextMessagePriorityRequest", "m_textMessagePriority.name()=Blocker") },
        Case { "undefined priority", Type::SetTextMessagePriorityRequest, int32(5) + int64(4) + int8(9),
            requestText("SetTextMessagePriorityRequest", "m_textMessagePriority.name()=Normal"),
            { "Unexpected value: 9" }, int32(5) + int64(4) + int8(3) },
        Case { "priority set", Type::SetTextMessagePriorityResponse, int32(5) + errorItem(),
            responseText("SetTextMessagePriorityResponse", noError()) },
        Case { "issue type", Type::SetIssueTypeRequest, int32(5) + int64(4) + int8(3),
            requestText("SetIssueTypeRequest", "m_issueType.name()=Bug") },
        Case { "undefined issue type", Type::SetIssueTypeRequest, int32(5) + int64(4) + int8(0),
            requestText("SetIssueTypeRequest", "m_issueType.name()=Task"), { "Unexpected value: 0" },
            int32(5) + int64(4) + int8(1) },
        Case { "issue type set", Type::SetIssueTypeResponse, int32(5) + errorItem(),
            responseText("SetIssueTypeResponse", noError()) },
        Case { "issue status", Type::SetIssueStatusRequest, int32(5) + int64(4) + int8(7),
            requestText("SetIssueStatusRequest", "m_issueStatus.name()=Declined") },
        Case { "the issue status that is not", Type::SetIssueStatusRequest, int32(5) + int64(4) + int8(6),
            requestText("SetIssueStatusRequest", "m_issueStatus.name()=Backlog"), { "Unexpected value: 6" },
            int32(5) + int64(4) + int8(1) },
        Case { "issue status set", Type::SetIssueStatusResponse, int32(5) + errorItem(),
            responseText("SetIssueStatusResponse", noError()) },
        Case { "meeting time", Type::SetMeetingDateTimeDurationRequest, int32(5) + int64(4) + byteArray(kDuration),
            requestText("SetMeetingDateTimeDurationRequest",
                "m_meetingDateTimeDuration.toDebugString()="
                    + DateTimeDuration(1700000000000, 3600000).toDebugString()) },
        Case { "meeting time cleared", Type::SetMeetingDateTimeDurationRequest, int32(5) + int64(4) + byteArray({}), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:4, ByteArray(0)[]]\"" } },
        Case { "meeting time one byte short", Type::SetMeetingDateTimeDurationRequest,
            int32(5) + int64(4) + byteArray(kDuration.chopped(1)), {},
            { "Wrong serializedForm.length() 15",
                "Wrong args: \"ArgList[Int32:5, Int64:4, ByteArray(15)[0, 104, -27 .. 0, 0, 0]]\"" } },
        Case { "meeting time set", Type::SetMeetingDateTimeDurationResponse, int32(5) + errorItem(kNotFound),
            responseText("SetMeetingDateTimeDurationResponse", kNotFoundText) },
        Case { "meeting time set, without the error item", Type::SetMeetingDateTimeDurationResponse, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } }));

TEST_P(BuiltMessagePropertyMessageTest, WritesAndPrints)
{
    // Nothing is read from bytes here; the message in the row comes straight from its constructor.
    check(GetParam());
}

// The prefix may repeat that of the first table because the fixture name differs, which keeps the
// full test names apart. A default-constructed request still writes a complete body: ids of 0 and
// the fallback value, so the null issue type request ends in int8(1), which is Task.
INSTANTIATE_TEST_SUITE_P(MessagePropertyMessages, BuiltMessagePropertyMessageTest,
    testing::Values(Built { "status refused", make<SetIssueStatusResponse>(5, kNotFound),
                        int32(5) + errorItem(kNotFound), responseText("SetIssueStatusResponse", kNotFoundText) },
        Built { "reaction set", make<SetTextMessageUserReactionResponse>(5, ResponseError()), int32(5) + errorItem(),
            responseText("SetTextMessageUserReactionResponse", noError()) },
        // None of these requests prints its null flag.
        Built { "null issue type request", make<SetIssueTypeRequest>(), int32(0) + int64(0) + int8(1),
            QStringLiteral("SetIssueTypeRequest[requestId()=0, m_textMessageId=0, m_issueType.name()=Task]") },
        Built { "null reaction request", make<SetTextMessageUserReactionRequest>(), int32(0) + int64(0) + string({}),
            QStringLiteral("SetTextMessageUserReactionRequest[m_requestId=0, m_textMessageId=0, "
                           "m_reactionUnicodeText=]") }));

// A number the client cannot mean reads as the fallback for the record, but the handler
// must be able to refuse it instead of storing the fallback.
TEST(MessagePropertyMessagesTest, UndefinedValuesAreKnownAsSuch)
{
    // Puts the usual ids 5 and 4 in front, so callers pass only the item under test. The message
    // is moved out of the temporary result and then belongs to the caller.
    const auto read
        = [](Type::Value type, const QByteArray& value) { return readBody(type, int32(5) + int64(4) + value).message; };
    // The static cast is unchecked and relies on the class matching the Type passed to read(). The
    // message is held in a local so that it outlives the call on the reference. The three lambdas
    // below follow the same pattern.
    const auto undefinedType = [&](const QByteArray& value) {
        const auto message = read(Type::SetTextMessageTypeRequest, value);
        return static_cast<const SetTextMessageTypeRequest&>(*message).isTextMessageTypeUndefined();
    };
    const auto undefinedPriority = [&](const QByteArray& value) {
        const auto message = read(Type::SetTextMessagePriorityRequest, value);
        return static_cast<const SetTextMessagePriorityRequest&>(*message).isTextMessagePriorityUndefined();
    };
    const auto undefinedIssueType = [&](const QByteArray& value) {
        const auto message = read(Type::SetIssueTypeRequest, value);
        return static_cast<const SetIssueTypeRequest&>(*message).isIssueTypeUndefined();
    };
    const auto undefinedIssueStatus = [&](const QByteArray& value) {
        const auto message = read(Type::SetIssueStatusRequest, value);
        return static_cast<const SetIssueStatusRequest&>(*message).isIssueStatusUndefined();
    };
    // The defined types are not consecutive numbers: 256 and 512 are defined, while 1 is not.
    EXPECT_FALSE(undefinedType(int16(512)));
    EXPECT_TRUE(undefinedType(int16(1)));
    // 3 is also what an undefined priority is written back as. Sent as such it must not raise the
    // flag, so the flag can't be worked out from the stored value.
    EXPECT_FALSE(undefinedPriority(int8(3)));
    // The item is signed, so values below zero have to be caught as well as those that are too
    // large, such as the 9 in the table.
    EXPECT_TRUE(undefinedPriority(int8(-1)));
    EXPECT_FALSE(undefinedIssueType(int8(1)));
    // Prints as Task just like the 1 above; only the flag tells the two apart.
    EXPECT_TRUE(undefinedIssueType(int8(0)));
    EXPECT_FALSE(undefinedIssueStatus(int8(1)));
    // 6 is a gap inside the range, since 7 reads as Declined. A plain comparison with the lowest
    // and highest status would let it through.
    EXPECT_TRUE(undefinedIssueStatus(int8(6)));
}

} // namespace message_property_messages_test
