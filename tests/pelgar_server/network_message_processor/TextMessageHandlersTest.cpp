// Text messages created, changed, reacted to and deleted through the gate, a room's history
// cleared after the answer, and the broadcast that does nothing.
#include "HandlerTestFixture.h"

#include "ArgList.h"
#include "BroadcastTextMessageRequest.h"
#include "BroadcastTextMessageResponse.h"
#include "ClearChatHistoryRequest.h"
#include "ClearChatHistoryResponse.h"
#include "CreateTextMessageRequest.h"
#include "CreateTextMessageResponse.h"
#include "DateTimeDuration.h"
#include "DeleteTextMessageRequest.h"
#include "DeleteTextMessageResponse.h"
#include "EngineErrors.h"
#include "EngineEvent.h"
#include "LogCapture.h"
#include "PermissionReasonTexts.h"
#include "ServerErrorEvent.h"
#include "SetIssueAssigneesRequest.h"
#include "SetIssueAssigneesResponse.h"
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
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TimeRange.h"
#include "UpdateTextMessageRequest.h"
#include "UpdateTextMessageResponse.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <functional>

namespace text_message_handlers_test {

using namespace client_server_protocol;

// The requests built here carry this id, and expectAnswer() compares a response's request id with
// it. A request built with another id would fail there even when its answer is right.
constexpr qint32 kRequestId = 7;
constexpr qint64 kAuthor = 2;
constexpr qint64 kAdmin = 3;
// Also spelled out, with the room's id, in the refusal text of the ReactionOfANonMember row
// ("userId=4 and roomId=10"), so a new value has to be entered there too.
constexpr qint64 kStranger = 4;
constexpr qint64 kMember = 5;
constexpr qint64 kRoom = 10;
// An id under which no message is stored. The two expected sentences below contain 42 as text, so
// changing this value means changing them as well.
constexpr qint64 kMissing = 42;

// Every case table names its rows.
template <typename Case>
requires requires(const Case& c)
{
    c.name;
}
// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the case structs. The constraint limits it to types with a name member; without it a failing
// row would be shown as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Tests read this clock before and after a request and require a stored time to lie between the
// two, since the exact moment of handling is not known. The bounds are inclusive because all three
// readings can fall in the same millisecond.
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The second series has no constructors: its requests are read as the wire gives them.
template <typename M> M readRequest(const std::function<void(ArgList&)>& writeItems)
{
    // The request id is passed separately, so the callbacks below append just what follows it.
    // Nothing at compile time ties those items to M: their order and widths have to match what M
    // reads.
    return handler_test::readWireRequest<M>(kRequestId, writeItems);
}

SetTextMessageTypeRequest setType(qint64 textMessageId, TextMessageType type)
{
    return readRequest<SetTextMessageTypeRequest>([&](ArgList& args) {
        args.appendInt64(textMessageId);
        // The message type goes out as 16 bits, while the priority, issue type and issue status
        // below take 8. Aligning these widths would change the bytes that the request is read
        // from.
        args.appendInt16(type.value());
    });
}

SetTextMessagePriorityRequest setPriority(qint64 textMessageId, TextMessagePriority priority)
{
    return readRequest<SetTextMessagePriorityRequest>([&](ArgList& args) {
        args.appendInt64(textMessageId);
        // The cast narrows the enumeration value to the one byte that this item has; a value above
        // 127 would not survive it.
        args.appendInt8(qint8(priority.value()));
    });
}

SetIssueTypeRequest setIssueType(qint64 textMessageId, IssueType issueType)
{
    return readRequest<SetIssueTypeRequest>([&](ArgList& args) {
        args.appendInt64(textMessageId);
        args.appendInt8(qint8(issueType.value()));
    });
}

SetIssueStatusRequest setIssueStatus(qint64 textMessageId, IssueStatus issueStatus)
{
    return readRequest<SetIssueStatusRequest>([&](ArgList& args) {
        args.appendInt64(textMessageId);
        args.appendInt8(qint8(issueStatus.value()));
    });
}

SetMeetingDateTimeDurationRequest setMeeting(qint64 textMessageId, const DateTimeDuration& duration)
{
    return readRequest<SetMeetingDateTimeDurationRequest>([&](ArgList& args) {
        args.appendInt64(textMessageId);
        // The meeting time travels as one nested byte array in its own serialised form, not as two
        // separate integers.
        args.appendByteArray(duration.toByteArray());
    });
}

// An empty text is a valid argument: in ReactionsMoveOnlyTheModificationTime it takes one of the
// sender's reactions away.
SetTextMessageUserReactionRequest react(qint64 textMessageId, const QString& text)
{
    return readRequest<SetTextMessageUserReactionRequest>([&](ArgList& args) {
        args.appendInt64(textMessageId);
        args.appendString(text);
    });
}

// Type, markup and text are fixed to Issue, TextMarkdown and "edited". A message from
// storeMessage() with default arguments has Regular, TextPlain and "text", so a successful update
// shows in each of the three.
UpdateTextMessageRequest update(qint64 textMessageId, const TextMessageProperties& properties = TextMessageProperties())
{
    return UpdateTextMessageRequest(kRequestId, textMessageId, TextMessageType::Issue, TextMarkupType::TextMarkdown,
        QStringLiteral("edited"), properties.toByteArray());
}

// Room 10 of the author, an administrator and a member; a stranger outside it.
class TextMessageHandlersTest : public handler_test::HandlerTest {
protected:
    // The base fixture is set up first, then the users, then the room that lists three of them as
    // members. The stranger exists as a user but is left out of the room, so a refusal of the
    // stranger is about membership and not about an unknown user.
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(kAuthor);
        addUser(kAdmin, true);
        addUser(kStranger);
        addUser(kMember);
        addRoom(kRoom, { kAuthor, kAdmin, kMember });
        endTurn();
    }

    TextMessageEngine* messages() const { return m_engine->textMessageEngine(); }
    // Asks the engine afresh at each call, so it shows the state after the latest request. An id
    // without a message gives a null TextMessage, which the deletion and clearing tests check for.
    TextMessage stored(qint64 textMessageId) const { return messages()->textMessageByTextMessageId(textMessageId); }

    // An old message of the author, read by the author and the member.
    qint64 storeMessage(TextMessageProperties properties = TextMessageProperties(), qint64 parentTextMessageId = 0,
        TextMessageType type = TextMessageType::Regular)
    {
        // Replaces any read times the caller has put in the properties. The administrator is not
        // among these readers, so a later map with the administrator alone proves both that the
        // old readers were dropped and that the requester was added.
        properties.setTextMessageReadTimestamps(TextMessageReadTimestamps { { kAuthor, 1000 }, { kMember, 1500 } });
        // The call uses up the id it returns, so each stored message gets its own.
        // ACreateTheEngineRefusesIsAnsweredWithoutAnId builds on the same behaviour.
        const qint64 textMessageId = messages()->nextTextMessageId();
        // Goes straight to the engine, without a request. Created and modified are both 1000, far
        // below the current clock, so a change made by a handler is plain to see; 1000 also lies
        // inside the range 0 to 5000 that the clearing requests name.
        messages()->createTextMessage(TextMessage(textMessageId, kAuthor, kRoom, parentTextMessageId, type,
            TextMarkupType::TextPlain, QStringLiteral("text"), properties, 1000, 1000));
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns an id.
        EXPECT_FALSE(stored(textMessageId).isNull());
        return textMessageId;
    }
};

// Checks one answer in one of three ways: a ServerErrorEvent must carry errorText as its
// explanation; a response with an empty errorText must hold no error; a response with a text must
// hold CommonError with exactly that text. Callers pass {} to expect success.
void expectAnswer(const NetworkMessage* answer, NetworkMessageType::Value type, const QString& errorText)
{
    ASSERT_NE(answer, nullptr);
    // The type has to be settled before the static casts below, which check nothing themselves. A
    // failed ASSERT leaves just this function; the calling test runs on.
    ASSERT_EQ(answer->type(), type) << answer->toString().toStdString();
    // Requests whose protocol has no error response are refused by an event.
    if (type == NetworkMessageType::ServerErrorEvent) {
        // An event is compared by its explanation alone; the request id is checked for responses
        // only.
        EXPECT_EQ(static_cast<const ServerErrorEvent&>(*answer).explanation(), errorText);
        return;
    }
    // Valid only if type names a response. Of the types passed in by the tests here,
    // ServerErrorEvent is the one that is not, and it has returned above.
    const auto& response = static_cast<const Response&>(*answer);
    EXPECT_EQ(response.requestId(), kRequestId);
    if (errorText.isEmpty()) {
        EXPECT_FALSE(response.error().isError()) << response.error().toString().toStdString();
    } else {
        EXPECT_EQ(response.error().errorCode(), ResponseErrorCode::CommonError);
        EXPECT_EQ(response.error().errorText(), errorText);
    }
}

// One request for a message that does not exist, with the response type and the exact text
// expected. The text differs between rows by a full stop.
struct MissingCase {
    const char* name;
    // A function and not a finished request, so that the request is built while its test runs and
    // not when the table is filled.
    std::function<QSharedPointer<Request>()> request;
    NetworkMessageType::Value responseType;
    QString text;
};

// Copies the request to the heap behind the common base type. This gives the lambdas of a table
// one return type although each builds a different request class.
template <typename M> QSharedPointer<Request> shared(const M& request)
{
    return QSharedPointer<Request>(new M(request));
}

// The five rows that set a type, priority, issue type, issue status or meeting time expect this
// form. Assignees, reaction and update expect the one with the full stop. The comparison is exact,
// so the two constants cannot be merged.
const QString kWithoutFullStop = QStringLiteral("TextMessage not found by textMessageId=42");
const QString kEngineSentence = QStringLiteral("TextMessage not found by textMessageId=42.");

class MissingTextMessageTest : public TextMessageHandlersTest, public ::testing::WithParamInterface<MissingCase> { };

TEST_P(MissingTextMessageTest, IsRefusedInTheHandlersOwnWordsAndNothingIsStored)
{
    // Uses sendPastTheGate() where most tests use send(), so that the refusal compared below is
    // the one worded behind the gate. The administrator sends it, which keeps room rights out of
    // the matter.
    const std::unique_ptr<NetworkMessage> answer = sendPastTheGate(*GetParam().request(), kAdmin);
    expectAnswer(answer.get(), GetParam().responseType, GetParam().text);
    // No message is stored in this test, so any count above zero would mean that a handler had
    // created the missing message instead of refusing.
    EXPECT_EQ(messages()->textMessageCount(), 0);
}

// The last argument turns the name of a row into the suffix of the test name. googletest requires
// these to be unique and made of letters, digits and underscores, so a new row cannot be called
// "Issue type".
INSTANTIATE_TEST_SUITE_P(Cases, MissingTextMessageTest,
    ::testing::Values(MissingCase { "Type", [] { return shared(setType(kMissing, TextMessageType::Issue)); },
                          NetworkMessageType::SetTextMessageTypeResponse, kWithoutFullStop },
        MissingCase { "Priority", [] { return shared(setPriority(kMissing, TextMessagePriority::High)); },
            NetworkMessageType::SetTextMessagePriorityResponse, kWithoutFullStop },
        MissingCase { "IssueType", [] { return shared(setIssueType(kMissing, IssueType::Bug)); },
            NetworkMessageType::SetIssueTypeResponse, kWithoutFullStop },
        MissingCase { "IssueStatus", [] { return shared(setIssueStatus(kMissing, IssueStatus::Done)); },
            NetworkMessageType::SetIssueStatusResponse, kWithoutFullStop },
        MissingCase { "Meeting", [] { return shared(setMeeting(kMissing, DateTimeDuration(5000, 60000))); },
            NetworkMessageType::SetMeetingDateTimeDurationResponse, kWithoutFullStop },
        MissingCase { "Assignees",
            [] { return shared(SetIssueAssigneesRequest(kRequestId, kMissing, FlatSet<qint64>({ 2 }))); },
            NetworkMessageType::SetIssueAssigneesResponse, kEngineSentence },
        MissingCase { "Reaction", [] { return shared(react(kMissing, QStringLiteral("+"))); },
            NetworkMessageType::SetTextMessageUserReactionResponse, kEngineSentence },
        MissingCase { "Update", [] { return shared(update(kMissing)); }, NetworkMessageType::UpdateTextMessageResponse,
            kEngineSentence }),
    [](const ::testing::TestParamInfo<MissingCase>& param) { return std::string(param.param.name); });

TEST_F(TextMessageHandlersTest, AnUpdateOfAMissingMessageCarriesNoId)
{
    const std::unique_ptr<NetworkMessage> answer = sendPastTheGate(update(kMissing), kAdmin);
    // Stops before the dereference below. The cast there relies on the Update row above, which
    // sends the same request as the same user and checks the type of its answer.
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(static_cast<const UpdateTextMessageResponse&>(*answer).updatedTextMessageId(), -1);
}

// The reaction passes the gate for a missing message, so that its handler answers in its own words.
TEST_F(TextMessageHandlersTest, AReactionToAMissingMessageIsAnsweredByItsHandlerThroughTheGate)
{
    // The temporary that owns the answer lives until the end of the full expression, so the
    // pointer from get() stays valid for the whole call of expectAnswer().
    expectAnswer(send(react(kMissing, QStringLiteral("+")), kMember).get(),
        NetworkMessageType::SetTextMessageUserReactionResponse, kEngineSentence);
}

struct RefusalCase {
    const char* name;
    qint64 requester;
    // Takes the id of the stored message, which is known only once the test has stored it. Rows
    // that address the room or everybody ignore the argument.
    std::function<QSharedPointer<Request>(qint64 textMessageId)> request;
    NetworkMessageType::Value responseType;
    QString text;
};

class PermissionRefusalTest : public TextMessageHandlersTest, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(PermissionRefusalTest, ReachesTheSenderAndChangesNothing)
{
    const qint64 textMessageId = storeMessage();
    // Taken before the request and compared as a whole afterwards, so a change to any field that
    // the comparison of TextMessage covers makes the test fail.
    const TextMessage before = stored(textMessageId);
    const QSharedPointer<Request> request = GetParam().request(textMessageId);
    expectAnswer(send(*request, GetParam().requester).get(), GetParam().responseType, GetParam().text);
    EXPECT_EQ(stored(textMessageId), before);
    // Catches what the comparison above cannot: a refused create that stored its message anyway
    // would leave the first message untouched but bring the count to 2.
    EXPECT_EQ(messages()->textMessageCount(), 1);
}

// The stored message is a Regular one of the author, which is why setting its issue type answers
// "Issue expected". Clearing and broadcasting are refused by a ServerErrorEvent, the other rows by
// the response that belongs to their request.
INSTANTIATE_TEST_SUITE_P(Cases, PermissionRefusalTest,
    ::testing::Values(RefusalCase { "CreateInAForeignRoom", kStranger,
                          [](qint64) {
                              return shared(CreateTextMessageRequest(kRequestId, kRoom, 0, TextMessageType::Regular,
                                  TextMarkupType::TextPlain, QStringLiteral("hi"), QByteArray()));
                          },
                          NetworkMessageType::CreateTextMessageResponse, QStringLiteral("Permission denied.") },
        RefusalCase { "DeleteAnothersMessage", kMember,
            [](qint64 id) { return shared(DeleteTextMessageRequest(kRequestId, id)); },
            NetworkMessageType::DeleteTextMessageResponse,
            Permission::denied(permission_reason_texts::requesterIsNotTheOwnerOfThisTextMessage()).toString() },
        RefusalCase { "IssueTypeOfAnothersRegularMessage", kMember,
            [](qint64 id) { return shared(setIssueType(id, IssueType::Bug)); },
            NetworkMessageType::SetIssueTypeResponse, QStringLiteral("Permission denied: Issue expected.") },
        RefusalCase { "ReactionOfANonMember", kStranger,
            [](qint64 id) { return shared(react(id, QStringLiteral("+"))); },
            NetworkMessageType::SetTextMessageUserReactionResponse,
            QStringLiteral("Permission denied: UserToRoomRelation not found by userId=4 and roomId=10.") },
        RefusalCase { "ClearingByAPlainMember", kMember,
            [](qint64) { return shared(ClearChatHistoryRequest(kRequestId, kRoom, TimeRange(0, 5000))); },
            NetworkMessageType::ServerErrorEvent,
            Permission::denied(permission_reason_texts::moderatorOrAdminRightsRequired()).toString() },
        RefusalCase { "BroadcastByAUser", kMember,
            [](qint64) {
                return shared(BroadcastTextMessageRequest(kRequestId, TextMessageBroadcastRecipients(),
                    TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("all"), QByteArray()));
            },
            NetworkMessageType::ServerErrorEvent, QStringLiteral("Permission denied: Admin rights required.") }),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

// The type change by the administrator, from a message holding issue fields and a meeting time.
struct TypeCase {
    const char* name;
    TextMessageType from;
    TextMessageType to;
    // The assignees expected after the change. The message starts with 7 and 9: turning it into an
    // issue leaves the requesting administrator as the sole assignee, while the other two changes
    // keep both.
    QList<qint64> assignees;
    // Whether the meeting starts now for half an hour rather than keeping its stored time.
    bool isMeetingNew;
};

class SetTypeTest : public TextMessageHandlersTest, public ::testing::WithParamInterface<TypeCase> { };

TEST_P(SetTypeTest, SetsTheFieldsOfTheNewTypeAndKeepsTheOthers)
{
    const TypeCase& c = GetParam();
    TextMessageProperties properties;
    // Neither 7 nor 9 is a user of this fixture; they are stored directly through the engine. They
    // differ from the administrator's id, so replaced and kept assignees cannot be confused.
    properties.setIssueAssignees({ 7, 9 });
    properties.setIssueType(IssueType::Bug);
    properties.setIssueStatus(IssueStatus::InProgress);
    properties.setDateTimeDuration(DateTimeDuration(5000, 60000));
    // The issue fields and the meeting time are stored whatever the starting type is. That lets a
    // row show that values foreign to the old or the new type survive the change.
    const qint64 textMessageId = storeMessage(properties, 0, c.from);

    const qint64 before = now();
    expectAnswer(send(setType(textMessageId, c.to), kAdmin).get(), NetworkMessageType::SetTextMessageTypeResponse, {});
    const qint64 after = now();

    const TextMessage changed = stored(textMessageId);
    EXPECT_EQ(changed.textMessageType(), c.to);
    EXPECT_EQ(changed.properties().issueAssignees(), c.assignees);
    EXPECT_EQ(changed.properties().issueType(), IssueType::Bug);
    EXPECT_EQ(changed.properties().issueStatus(), IssueStatus::InProgress);
    const DateTimeDuration meeting = changed.properties().dateTimeDuration();
    if (c.isMeetingNew) {
        EXPECT_GE(meeting.dateTimeUtcMillis(), before);
        EXPECT_LE(meeting.dateTimeUtcMillis(), after);
        // Half an hour: 30 * 60 * 1000 = 1800000 ms. The stored meeting lasted 60000 ms, so a kept
        // duration would fail here.
        EXPECT_EQ(meeting.durationMillis(), 1800000);
    } else {
        EXPECT_EQ(meeting, DateTimeDuration(5000, 60000));
    }
    EXPECT_GE(changed.lastModifiedUtcMillis(), before);
    EXPECT_LE(changed.lastModifiedUtcMillis(), after);
    // The author and the member had read the old state and are no longer listed. The requester
    // counts as a reader at exactly the modification time, so both values have to come from one
    // reading of the clock.
    EXPECT_EQ(changed.properties().textMessageReadTimestamps(),
        (TextMessageReadTimestamps { { kAdmin, changed.lastModifiedUtcMillis() } }));
}

// From Regular to Issue, assignees 7 and 9 become the administrator and the meeting stays at 5000
// for 60000 ms. From Issue to Regular nothing but the type, the modification time and the readers
// moves. From Regular to Meeting the assignees stay and the meeting time is set anew.
INSTANTIATE_TEST_SUITE_P(Cases, SetTypeTest,
    ::testing::Values(
        TypeCase { "RegularToIssue", TextMessageType::Regular, TextMessageType::Issue, { kAdmin }, false },
        TypeCase { "IssueToRegular", TextMessageType::Issue, TextMessageType::Regular, { 7, 9 }, false },
        TypeCase { "RegularToMeeting", TextMessageType::Regular, TextMessageType::Meeting, { 7, 9 }, true }),
    [](const ::testing::TestParamInfo<TypeCase>& param) { return std::string(param.param.name); });

// One field of the family each, set by the administrator on the author's message.
struct FieldCase {
    const char* name;
    std::function<QSharedPointer<Request>(qint64 textMessageId)> request;
    NetworkMessageType::Value responseType;
    // Looks at the one field the request sets. The modification time and the readers are the same
    // matter for all rows and are checked in the test body.
    std::function<bool(const TextMessageProperties&)> isChanged;
};

class FieldChangeTest : public TextMessageHandlersTest, public ::testing::WithParamInterface<FieldCase> { };

TEST_P(FieldChangeTest, TakesTheFieldAndLeavesTheRequesterAsTheOnlyReader)
{
    // Stored as an issue because the issue fields are meant for that type: a Regular message is
    // refused with "Issue expected" in the table above. The Meeting row shows that a meeting time
    // is taken on an issue too.
    const qint64 textMessageId = storeMessage(TextMessageProperties(), 0, TextMessageType::Issue);
    const qint64 before = now();
    expectAnswer(send(*GetParam().request(textMessageId), kAdmin).get(), GetParam().responseType, {});
    const qint64 after = now();
    const TextMessage changed = stored(textMessageId);
    // The predicate yields only true or false, so the properties are printed to show what was
    // stored when it fails.
    EXPECT_TRUE(GetParam().isChanged(changed.properties())) << changed.properties().toString().toStdString();
    EXPECT_GE(changed.lastModifiedUtcMillis(), before);
    EXPECT_LE(changed.lastModifiedUtcMillis(), after);
    EXPECT_EQ(changed.properties().textMessageReadTimestamps(),
        (TextMessageReadTimestamps { { kAdmin, changed.lastModifiedUtcMillis() } }));
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldChangeTest,
    ::testing::Values(
        FieldCase { "Priority", [](qint64 id) { return shared(setPriority(id, TextMessagePriority::Blocker)); },
            NetworkMessageType::SetTextMessagePriorityResponse,
            [](const TextMessageProperties& p) { return p.priority() == TextMessagePriority::Blocker; } },
        FieldCase { "IssueType", [](qint64 id) { return shared(setIssueType(id, IssueType::Epic)); },
            NetworkMessageType::SetIssueTypeResponse,
            [](const TextMessageProperties& p) { return p.issueType() == IssueType::Epic; } },
        FieldCase { "IssueStatus", [](qint64 id) { return shared(setIssueStatus(id, IssueStatus::Declined)); },
            NetworkMessageType::SetIssueStatusResponse,
            [](const TextMessageProperties& p) { return p.issueStatus() == IssueStatus::Declined; } },
        FieldCase { "Meeting", [](qint64 id) { return shared(setMeeting(id, DateTimeDuration(7000, 90000))); },
            NetworkMessageType::SetMeetingDateTimeDurationResponse,
            [](const TextMessageProperties& p) { return p.dateTimeDuration() == DateTimeDuration(7000, 90000); } },
        FieldCase { "Assignees",
            [](qint64 id) {
                // Assignees must be users: the member and the stranger, who is not in the room.
                return shared(SetIssueAssigneesRequest(kRequestId, id, FlatSet<qint64>({ kMember, kStranger })));
            },
            NetworkMessageType::SetIssueAssigneesResponse,
            [](const TextMessageProperties& p) {
                // The request names 5 before 4 and the stored list is 4, 5: the ids pass through a
                // FlatSet, which keeps them in ascending order. An expectation in the order of the
                // request would fail.
                return p.issueAssignees() == QList<qint64>({ kStranger, kMember });
            } }),
    [](const ::testing::TestParamInfo<FieldCase>& param) { return std::string(param.param.name); });

TEST_F(TextMessageHandlersTest, AnUpdateTakesTheSixEditableFieldsAndKeepsReactionsAndReaders)
{
    TextMessageProperties old;
    // This reaction has to outlive the update, although the properties sent below carry a
    // different one.
    old.textMessageUserReactions().setUserReaction(kMember, QStringLiteral("+"));
    const qint64 textMessageId = storeMessage(old);
    const TextMessage before = stored(textMessageId);
    // A reply names a message its sender may read.
    const qint64 repliedToId = storeMessage();

    TextMessageProperties sent;
    sent.setDateTimeDuration(DateTimeDuration(8000, 1000));
    sent.setIssueType(IssueType::Story);
    sent.setIssueStatus(IssueStatus::ToVerify);
    // Sent as 5, 2 and expected back as 2, 5, in ascending order.
    sent.setIssueAssignees({ kMember, kAuthor });
    sent.setPriority(TextMessagePriority::Low);
    sent.setRepliedToTextMessageId(repliedToId);
    // This value and the reaction and read time set below must not be taken from the client. The
    // edit time has to come from the server's clock, the reactions have to stay as stored, and the
    // stranger must not become a reader.
    sent.setLastEditedUtcMillis(5);
    sent.textMessageUserReactions().setUserReaction(kStranger, QStringLiteral("-"));
    sent.setTextMessageReadTimestamps(TextMessageReadTimestamps { { kStranger, 9 } });

    const qint64 sentAt = now();
    // The qualification is needed: the variable being declared is also called answer and is
    // already in scope in its own initialiser, where it hides the member function template.
    const UpdateTextMessageResponse answer
        = this->answer<UpdateTextMessageResponse>(update(textMessageId, sent), kAdmin);
    const qint64 answeredAt = now();
    EXPECT_FALSE(answer.error().isError());
    EXPECT_EQ(answer.updatedTextMessageId(), textMessageId);

    const TextMessage changed = stored(textMessageId);
    EXPECT_EQ(changed.textMessageType(), TextMessageType::Issue);
    EXPECT_EQ(changed.textMarkupType(), TextMarkupType::TextMarkdown);
    EXPECT_EQ(changed.text(), QStringLiteral("edited"));
    EXPECT_EQ(changed.createdUtcMillis(), before.createdUtcMillis());
    const TextMessageProperties& p = changed.properties();
    EXPECT_EQ(p.dateTimeDuration(), DateTimeDuration(8000, 1000));
    EXPECT_EQ(p.issueType(), IssueType::Story);
    EXPECT_EQ(p.issueStatus(), IssueStatus::ToVerify);
    EXPECT_EQ(p.issueAssignees(), QList<qint64>({ kAuthor, kMember }));
    EXPECT_EQ(p.priority(), TextMessagePriority::Low);
    EXPECT_EQ(p.repliedToTextMessageId(), repliedToId);
    EXPECT_EQ(p.textMessageUserReactions(), before.properties().textMessageUserReactions());
    // Lies between the two clock readings around the request, so the 5 sent by the client was
    // replaced.
    EXPECT_GE(p.lastEditedUtcMillis(), sentAt);
    EXPECT_LE(p.lastEditedUtcMillis(), answeredAt);
    EXPECT_EQ(
        p.textMessageReadTimestamps(), (TextMessageReadTimestamps { { kAdmin, changed.lastModifiedUtcMillis() } }));
}

// The member's reactions after each step, by group; the readers never change.
struct ReactionStep {
    QString text;
    // In the order of the message's reaction groups, which is also the order in which the loop
    // below collects them.
    QStringList reactionsOfMember;
};

TEST_F(TextMessageHandlersTest, ReactionsMoveOnlyTheModificationTime)
{
    TextMessageProperties properties;
    // The author's "+" exists before the member reacts, so the member's first reaction joins an
    // existing group. After the member's "+" is gone the author's must still be there.
    properties.textMessageUserReactions().setUserReaction(kAuthor, QStringLiteral("+"));
    const qint64 textMessageId = storeMessage(properties);
    const TextMessageReadTimestamps readers = stored(textMessageId).properties().textMessageReadTimestamps();

    // The steps build on each other and cannot be reordered. The member holds "+", then "+" and
    // "*"; the empty text removes "+", the first in group order, and leaves "*"; sending "*" once
    // more adds no second one.
    const QList<ReactionStep> steps = {
        { QStringLiteral("+"), { QStringLiteral("+") } },
        // A second text is a second reaction.
        { QStringLiteral("*"), { QStringLiteral("+"), QStringLiteral("*") } },
        // The first in group order goes.
        { QString(), { QStringLiteral("*") } },
        // The same again changes nothing but the time.
        { QStringLiteral("*"), { QStringLiteral("*") } },
    };
    for (const ReactionStep& step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        const qint64 before = now();
        expectAnswer(send(react(textMessageId, step.text), kMember).get(),
            NetworkMessageType::SetTextMessageUserReactionResponse, {});
        const TextMessage reacted = stored(textMessageId);
        EXPECT_GE(reacted.lastModifiedUtcMillis(), before);
        // Unlike the type, field and update requests above, a reaction leaves the list of readers
        // alone: the author and the member keep their read times.
        EXPECT_EQ(reacted.properties().textMessageReadTimestamps(), readers);
        QStringList reactionsOfMember;
        for (const TextMessageUserReactions::Group& group : reacted.properties().textMessageUserReactions().groups()) {
            for (const UserReaction& reaction : group) {
                if (reaction.userId() == kMember) {
                    reactionsOfMember.append(reaction.reactionUnicodeText());
                }
            }
        }
        EXPECT_EQ(reactionsOfMember, step.reactionsOfMember);
        EXPECT_EQ(reacted.properties().textMessageUserReactions().reactionOfUser(kAuthor).reactionUnicodeText(),
            QStringLiteral("+"));
    }
}

TEST_F(TextMessageHandlersTest, CreateAnswersTheIdOfTheStoredMessage)
{
    TextMessageProperties properties;
    properties.setPriority(TextMessagePriority::High);
    const qint64 parentId = storeMessage();
    // The parent is a top-level message of the same room, as a reply requires. The qualified call
    // is needed because the local variable hides the function of the same name.
    const CreateTextMessageResponse answer = this->answer<CreateTextMessageResponse>(
        CreateTextMessageRequest(kRequestId, kRoom, parentId, TextMessageType::Regular, TextMarkupType::TextMarkdown,
            QStringLiteral("reply"), properties.toByteArray()),
        kMember);
    EXPECT_FALSE(answer.error().isError());
    const TextMessage created = stored(answer.createdTextMessageId());
    ASSERT_FALSE(created.isNull());
    EXPECT_EQ(created.userId(), kMember);
    EXPECT_EQ(created.roomId(), kRoom);
    EXPECT_EQ(created.parentTextMessageId(), parentId);
    EXPECT_EQ(created.textMarkupType(), TextMarkupType::TextMarkdown);
    EXPECT_EQ(created.text(), QStringLiteral("reply"));
    EXPECT_EQ(created.properties().priority(), TextMessagePriority::High);
    // The sender counts as having read their own message at the moment it was created. The times
    // must be equal, not merely close.
    EXPECT_EQ(created.properties().textMessageReadTimestamps(),
        (TextMessageReadTimestamps { { kMember, created.createdUtcMillis() } }));
}

TEST_F(TextMessageHandlersTest, ACreateTheEngineRefusesIsAnsweredWithoutAnId)
{
    // Another message holds the id the next create will take, as a synchronised one can.
    const qint64 takenId = messages()->nextTextMessageId() + 1;
    messages()->createTextMessage(TextMessage(takenId, kAuthor, kRoom, 0, TextMessageType::Regular,
        TextMarkupType::TextPlain, QStringLiteral("first"), TextMessageProperties(), 1000, 1000));
    // Begins after the first message is stored and before the request is sent, so that it holds
    // what the request logs.
    LogCapture log;
    const CreateTextMessageResponse answer = this->answer<CreateTextMessageResponse>(
        CreateTextMessageRequest(kRequestId, kRoom, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
            QStringLiteral("second"), QByteArray()),
        kMember);
    EXPECT_EQ(answer.requestId(), kRequestId);
    EXPECT_EQ(answer.error().errorCode(), ResponseErrorCode::CommonError);
    // The engine's reason, logged once.
    EXPECT_EQ(answer.error().errorText(), EngineErrors::textMessageAlreadyExists(takenId));
    // Comparing with a list of one entry also proves that no second critical line was written.
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { EngineErrors::textMessageAlreadyExists(takenId) });
    EXPECT_EQ(answer.createdTextMessageId(), -1);
    // The refused create must not overwrite the message that already holds the id.
    EXPECT_EQ(stored(takenId).text(), QStringLiteral("first"));
}

// A reply goes under a top-level message of its own room; any other parent is refused without
// an id and nothing is stored.
TEST_F(TextMessageHandlersTest, AReplyToNoTopLevelMessageOfItsRoomIsRefused)
{
    constexpr qint64 kOtherRoom = 11;
    // The sender is a member of both rooms, so the refusal of the foreign parent cannot come from
    // missing access to its room.
    addRoom(kOtherRoom, { kAuthor, kMember });
    const qint64 topLevelId = storeMessage();
    // A valid reply itself, but no valid parent: discussions are one level deep, so answering a
    // reply is refused.
    const qint64 replyId = storeMessage(TextMessageProperties(), topLevelId);
    const qint64 foreignId = messages()->nextTextMessageId();
    messages()->createTextMessage(TextMessage(foreignId, kAuthor, kOtherRoom, 0, TextMessageType::Regular,
        TextMarkupType::TextPlain, QStringLiteral("elsewhere"), TextMessageProperties(), 1000, 1000));
    // foreignId is the newest id handed out, so an id 100 above it belongs to no message.
    const qint64 missingId = foreignId + 100;
    const qint64 countBefore = messages()->textMessageCount();
    for (const qint64 parentId : { missingId, foreignId, replyId }) {
        SCOPED_TRACE(parentId);
        const CreateTextMessageResponse answer = this->answer<CreateTextMessageResponse>(
            CreateTextMessageRequest(kRequestId, kRoom, parentId, TextMessageType::Regular, TextMarkupType::TextPlain,
                QStringLiteral("reply"), QByteArray()),
            kMember);
        EXPECT_EQ(answer.error().errorCode(), ResponseErrorCode::CommonError);
        // A missing message, one of another room and a reply all give the same sentence, so the
        // answer does not tell which of the three applied.
        EXPECT_EQ(
            answer.error().errorText(), QStringLiteral("TextMessage not found by textMessageId=%1.").arg(parentId));
        EXPECT_EQ(answer.createdTextMessageId(), -1);
    }
    EXPECT_EQ(messages()->textMessageCount(), countBefore);
}

TEST_F(TextMessageHandlersTest, DeleteTakesTheDiscussionAlong)
{
    const qint64 topLevelId = storeMessage();
    const qint64 replyId = storeMessage(TextMessageProperties(), topLevelId);
    // A top-level message of the same room outside the discussion; it shows that the deletion
    // stops at the parent and its replies.
    const qint64 otherId = storeMessage();
    expectAnswer(send(DeleteTextMessageRequest(kRequestId, topLevelId), kAuthor).get(),
        NetworkMessageType::DeleteTextMessageResponse, {});
    EXPECT_TRUE(stored(topLevelId).isNull());
    EXPECT_TRUE(stored(replyId).isNull());
    EXPECT_FALSE(stored(otherId).isNull());
}

TEST_F(TextMessageHandlersTest, ClearingIsAnsweredFirstAndRunsNoEarlierThanATenthOfASecondLater)
{
    const qint64 textMessageId = storeMessage();
    // Negative means that the event has not arrived yet; the wait at the end of the test looks for
    // a value of zero or more.
    qint64 clearedAtMs = -1;
    QElapsedTimer clock;
    // Gone before what it writes to.
    const QObject listener;
    // The listener is the context object of the connection, so its destruction disconnects the
    // lambda. Being declared after clearedAtMs and clock it is destroyed before them, and a late
    // event cannot write to variables that are gone.
    QObject::connect(m_engine.get(), &Engine::engineEvent, &listener, [&](const EngineEvent& event) {
        if (event.type() == EngineEventType::ChatHistoryCleared) {
            clearedAtMs = clock.elapsed();
        }
    });
    clock.start();
    // The request is admitted by hand so that the test can connect to the handler before it
    // starts. With send() there would be no way to look at the room at the moment of the answer.
    const RequestAdmission admission = m_processor->admit(
        ClearChatHistoryRequest(kRequestId, kRoom, TimeRange(0, 5000)), sessionOf(kAdmin)->userSessionId());
    ASSERT_NE(admission.handler, nullptr);
    std::unique_ptr<NetworkMessage> answer;
    bool isStoredAtAnswer = false;
    // Has to be connected before start(), or the answer would be missed. The lambda takes
    // ownership of the response and notes at once whether the message is still stored, which could
    // not be found out later.
    QObject::connect(admission.handler, &RequestHandler::responseCreated, [&](Response* response) {
        answer.reset(response);
        isStoredAtAnswer = !stored(textMessageId).isNull();
    });
    admission.handler->start();
    // No event loop is run between start() and this check, so the answer has to be given within
    // start() itself.
    expectAnswer(answer.get(), NetworkMessageType::ClearChatHistoryResponse, {});
    EXPECT_TRUE(isStoredAtAnswer);

    // A fatal check, because without the event clearedAtMs would still be -1 and the comparison
    // below would mean nothing.
    ASSERT_TRUE(runUntil([&] { return clearedAtMs >= 0; }));
    EXPECT_GE(clearedAtMs, 100);
    EXPECT_TRUE(stored(textMessageId).isNull());
}

TEST_F(TextMessageHandlersTest, ABroadcastIsAcknowledgedAndDoesNothing)
{
    // One stored message gives the final count something to compare with: a broadcast that created
    // a message would make it 2, and one that removed it 0.
    storeMessage();
    int eventCount = 0;
    const QObject listener;
    // Connected after the message has been stored, so that creating it is not counted among the
    // events of the broadcast.
    QObject::connect(
        m_engine.get(), &Engine::engineEvent, &listener, [&eventCount](const EngineEvent&) { ++eventCount; });
    const BroadcastTextMessageRequest request(kRequestId,
        TextMessageBroadcastRecipients(QList<qint64> { kMember }, true, QList<qint64> { kRoom }, true),
        TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("to all"), QByteArray());
    expectAnswer(send(request, kAdmin).get(), NetworkMessageType::BroadcastTextMessageResponse, {});
    EXPECT_EQ(eventCount, 0);
    EXPECT_EQ(messages()->textMessageCount(), 1);
}

} // namespace text_message_handlers_test
