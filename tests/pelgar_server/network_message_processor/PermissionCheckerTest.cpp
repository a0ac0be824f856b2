// The checker's decision per group of message types, and the targets it reads from each.
#include "ProcessorTestFixture.h"

#include "AddUserToPublicRoomsRequest.h"
#include "ArgList.h"
#include "ClonePublicRoomRequest.h"
#include "CreateAttachmentRequest.h"
#include "CreateTextMessageRequest.h"
#include "CreateUserRequest.h"
#include "DeleteRoomRequest.h"
#include "EventLoopWait.h"
#include "FlatSet.h"
#include "HandshakeResponse.h"
#include "LogCapture.h"
#include "LogoutRequest.h"
#include "PermissionChecker.h"
#include "PermissionReasonTexts.h"
#include "SetPublicRoomModeratorRequest.h"
#include "SetTextMessageUserReactionRequest.h"
#include "SetUserAdminRoleRequest.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TypingStateBroadcast.h"
#include "UpdateTextMessageRequest.h"
#include "UserSessionInfosRequest.h"

#include <functional>

namespace permission_checker_test {

using namespace processor_test;
using namespace client_server_protocol;
using network_message_processor_impl::PermissionChecker;

// Asks PermissionChecker directly, without a client connection, about users, a room and a text
// message that SetUp puts into the engine. Most decisions come from a table: each case holds a
// factory that the test calls only after SetUp, because the id of the stored message is not known
// before. Further tests share that fixture for session lists, attachments and the throttled log
// line of denials. The last two need no server: one passes a null engine, the other calls the
// static targetsOf and compares the fields it fills in.
constexpr qint64 kUser = 2;
constexpr qint64 kAdmin = 3;
// Left out of kRoom by SetUp, so this user is the outsider in the cases about room membership.
constexpr qint64 kOther = 4;
// In kRoom but not the author of the stored message, which separates the right to read it from the
// right to change it.
constexpr qint64 kMember = 8;
constexpr qint64 kRoom = 10;

// One row of the table. The name also becomes part of the test's name, so it must be unique and
// consist of letters, digits or underscores.
struct CheckCase {
    const char* name;
    qint64 requester;
    // Takes the id of the message stored by SetUp; rows that don't need it ignore the argument.
    std::function<QSharedPointer<NetworkMessage>(qint64 textMessageId)> message;
    bool isGranted;
    // The exact reason of a denial; "*" for any.
    QString reason;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

// Turns constructor arguments into a factory for rows whose request does not depend on the stored
// message's id.
template <typename M, typename... A> std::function<QSharedPointer<NetworkMessage>(qint64)> make(A... args)
{
    // The arguments are captured by copy because the factory runs long after the table was built;
    // each call creates a fresh message.
    return [=](qint64) { return QSharedPointer<NetworkMessage>(new M(args...)); };
}

// Serves both TEST_P and TEST_F tests. GetParam() may be called only from the TEST_P ones, as the
// others have no parameter.
class PermissionCheckerTest : public ProcessorTest, public ::testing::WithParamInterface<CheckCase> {
protected:
    void SetUp() override
    {
        // The base starts the server and its processor, so it has to run before the engine is
        // filled.
        ProcessorTest::SetUp();
        addUser(kUser);
        addUser(kAdmin, true);
        addUser(kOther);
        addUser(kMember);
        addRoom(kRoom, { kUser, kAdmin, kMember });
        // kUser is the author, which is what the update and attachment checks turn on.
        m_textMessageId = m_engine->textMessageEngine()->createTextMessageFromFields(kUser, kRoom, 0,
            TextMessageType::Regular, TextMarkupType::TextMarkdown, QStringLiteral("hello"), TextMessageProperties());
        endTurn();
    }

    qint64 m_textMessageId = 0;
};

// Builds the request from an argument list instead of a constructor. The order and the integer
// widths appended here must match what fromArgs reads.
QSharedPointer<NetworkMessage> reactionTo(qint64 textMessageId)
{
    ArgList args;
    args.appendInt32(1);
    args.appendInt64(textMessageId);
    args.appendString(QStringLiteral("+"));
    return QSharedPointer<NetworkMessage>(
        new SetTextMessageUserReactionRequest(SetTextMessageUserReactionRequest::fromArgs(args)));
}

// Reasons are spelled out where the exact text matters, otherwise "*" pins only the refusal. The
// reaction rows show how much the target counts: kOther is refused on the stored message, with
// userId=4 and roomId=10 in the reason, yet is granted the same request for id 999.
const CheckCase kCheckCases[] = {
    { "AllowedWithoutAsking", kUser, make<LogoutRequest>(1), true, {} },
    { "AdminOnlyForUser", kUser, make<CreateUserRequest>(1, QStringLiteral("n"), QStringLiteral("p"), UserProperties()),
        false, QStringLiteral("Admin rights required") },
    { "AdminOnlyForAdmin", kAdmin,
        make<CreateUserRequest>(1, QStringLiteral("n"), QStringLiteral("p"), UserProperties()), true, {} },
    { "TypingInOwnRoom", kUser, make<TypingStateBroadcast>(kUser, kRoom, true, 0), true, {} },
    { "TypingInForeignRoom", kOther, make<TypingStateBroadcast>(kOther, kRoom, true, 0), false, QStringLiteral("*") },
    { "DeleteRoomByAdmin", kAdmin, make<DeleteRoomRequest>(1, kRoom), true, {} },
    { "DeleteRoomByNonMember", kOther, make<DeleteRoomRequest>(1, kRoom), false, QStringLiteral("*") },
    { "AdminRoleByUser", kUser, make<SetUserAdminRoleRequest>(1, kOther, true), false, QStringLiteral("*") },
    { "UpdateOfMissingMessage", kUser,
        make<UpdateTextMessageRequest>(
            1, 999, TextMessageType::Regular, TextMarkupType::TextMarkdown, QStringLiteral("x"), QByteArray()),
        false, QStringLiteral("TextMessage not found by textMessageId=999.") },
    { "UpdateOfOwnMessage", kUser,
        [](qint64 id) {
            // Aimed at the stored message, whose author is the requester of this row, so it is
            // granted.
            return QSharedPointer<NetworkMessage>(new UpdateTextMessageRequest(
                1, id, TextMessageType::Regular, TextMarkupType::TextMarkdown, QStringLiteral("x"), QByteArray()));
        },
        true, {} },
    { "UpdateOfAnotherUsersMessage", kOther,
        [](qint64 id) {
            // The same request from kOther, who is neither the author nor in the room. Either
            // could be the ground for refusal, so the row leaves the reason open.
            return QSharedPointer<NetworkMessage>(new UpdateTextMessageRequest(
                1, id, TextMessageType::Regular, TextMarkupType::TextMarkdown, QStringLiteral("x"), QByteArray()));
        },
        false, QStringLiteral("*") },
    { "ReactionOfAReader", kMember, [](qint64 id) { return reactionTo(id); }, true, {} },
    { "ReactionOfAnOutsider", kOther, [](qint64 id) { return reactionTo(id); }, false,
        QStringLiteral("UserToRoomRelation not found by userId=4 and roomId=10.") },
    // Its handler answers for a message that does not exist.
    { "ReactionToAMissingMessage", kOther, [](qint64) { return reactionTo(999); }, true, {} },
};

TEST_P(PermissionCheckerTest, DecidesPerTypeGroup)
{
    const CheckCase& c = GetParam();
    // Only here is the stored id available, since SetUp has run by now.
    const QSharedPointer<NetworkMessage> message = c.message(m_textMessageId);
    const Permission permission = PermissionChecker(c.requester, m_engine.get()).checkPermission(*message);
    EXPECT_EQ(permission.isGranted(), c.isGranted) << permission.toString().toStdString();
    // A granted permission must not carry a reason, so the rows with true leave theirs empty.
    if (c.isGranted) {
        EXPECT_TRUE(permission.reasonText().isEmpty());
    } else if (c.reason != QLatin1String("*")) {
        EXPECT_EQ(permission.reasonText(), c.reason);
    }
}

// Uses the row's name instead of an index, giving for example
// Cases/PermissionCheckerTest.DecidesPerTypeGroup/TypingInOwnRoom.
INSTANTIATE_TEST_SUITE_P(Cases, PermissionCheckerTest, ::testing::ValuesIn(kCheckCases),
    [](const ::testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.name); });

UserSessionInfosRequest sessionsOf(qint64 userId)
{
    ArgList args;
    args.appendInt32(1);
    args.appendInt64(userId);
    return UserSessionInfosRequest::fromArgs(args);
}

TEST_F(PermissionCheckerTest, SessionsOfOneselfWhateverTheStatusOrOfAnybodyForAnyAdministrator)
{
    // Ids that SetUp does not use, so that creating these users cannot clash with the seeded ones.
    constexpr qint64 kSuspended = 5;
    constexpr qint64 kSuspendedAdmin = 6;
    m_engine->userEngine()->createUser(User(kSuspended, QStringLiteral("s"), QStringLiteral("h"), UserStatus::Suspended,
        false, UserProperties(), 1000, 1000));
    m_engine->userEngine()->createUser(User(kSuspendedAdmin, QStringLiteral("sa"), QStringLiteral("h"),
        UserStatus::Suspended, true, UserProperties(), 1000, 1000));
    endTurn();
    // Makes sure the argument list was parsed; otherwise the decisions below would be about a null
    // request.
    ASSERT_FALSE(sessionsOf(kUser).isNull());
    EXPECT_TRUE(PermissionChecker(kSuspended, m_engine.get()).checkPermission(sessionsOf(kSuspended)).isGranted());
    // Being suspended does not take away an administrator's view of somebody else's sessions.
    EXPECT_TRUE(PermissionChecker(kSuspendedAdmin, m_engine.get()).checkPermission(sessionsOf(kUser)).isGranted());
    EXPECT_TRUE(PermissionChecker(kAdmin, m_engine.get()).checkPermission(sessionsOf(kUser)).isGranted());
    const Permission denied = PermissionChecker(kUser, m_engine.get()).checkPermission(sessionsOf(kOther));
    EXPECT_FALSE(denied.isGranted());
    // The whole text is compared to show that this denial comes without a reason.
    EXPECT_EQ(denied.toString(), QStringLiteral("Permission denied."));
}

TEST_F(PermissionCheckerTest, FilesJoinTheRequestersNewMessageOrNeedTheRightToChangeAnother)
{
    // Every call makes a new checker and a new request, so no decision can depend on an earlier
    // one.
    auto decide = [this](qint64 requester, qint64 textMessageId) {
        return PermissionChecker(requester, m_engine.get())
            .checkPermission(CreateAttachmentRequest(1, kRoom, textMessageId, QStringLiteral("f.txt"), 10));
    };
    // Without an id the requester's own newest message in the room is meant.
    EXPECT_EQ(decide(kAdmin, -1).reasonText(), QStringLiteral("TextMessage not found by textMessageId=-1."));
    EXPECT_EQ(decide(kUser, 999).reasonText(), QStringLiteral("TextMessage not found by textMessageId=999."));
    // kUser wrote the stored message, so -1 resolves to it, while kAdmin above has written nothing
    // in the room. The streamed second call is evaluated only if the check fails.
    EXPECT_TRUE(decide(kUser, -1).isGranted()) << decide(kUser, -1).toString().toStdString();
    EXPECT_TRUE(decide(kUser, m_textMessageId).isGranted());
    // Another user's message: only who may change it may add files to it.
    const Permission foreign = decide(kMember, m_textMessageId);
    // kMember belongs to the room, so it is the authorship that is missing here.
    EXPECT_FALSE(foreign.isGranted());
    EXPECT_EQ(foreign.reasonText(), permission_reason_texts::requesterIsNotTheOwnerOfThisTextMessage());
}

// A plain user's flood of refused requests: one line at once, and when the second is up the last
// refusal, with its user and operation, and the count of those held back; never a line each.
TEST_F(PermissionCheckerTest, AFloodOfDenialsIsOneLineASecondKeepingWhoAndWhat)
{
    constexpr int kDenials = 300;
    LogCapture log;
    for (int i = 0; i < kDenials; ++i) {
        // Only the last round (i = 299) uses kOther and a different operation, so the second line
        // shows whether the latest refusal was kept rather than the first one held back.
        const qint64 requester = i + 1 < kDenials ? kUser : kOther;
        network_message_processor_impl::logPermissionDenial(
            i + 1 < kDenials ? NetworkMessageType::ServerHealthRequest : NetworkMessageType::DeleteRoomRequest,
            requester, m_engine.get(), QStringLiteral("Admin rights required"));
    }
    // Only the denials: an earlier test's held-back line may end its interval meanwhile.
    const auto denials = [&log] {
        // Reads the log anew on every call, which lets runUntil below poll for the second line.
        QList<LogCapture::Entry> lines = log.entries();
        lines.removeIf(
            [](const LogCapture::Entry& e) { return !e.text.startsWith(QStringLiteral("Permission denied")); });
        return lines;
    };
    const QString first = QStringLiteral(
        "Permission denied, operation 'ServerHealthRequest', user 'user%1', denial reason: 'Admin rights required'")
                              .arg(kUser);
    // An assertion that stops the test, because at(0) below needs the entry to exist.
    ASSERT_EQ(denials().size(), 1);
    EXPECT_EQ(denials().at(0).text, first);
    EXPECT_EQ(denials().at(0).type, QtWarningMsg);
    ASSERT_TRUE(runUntil([&] { return denials().size() == 2; }, kGenerousWaitMs));
    // Of 300 denials the first and the last are printed themselves, which leaves 298 for the
    // count.
    EXPECT_EQ(denials().at(1).text,
        QStringLiteral("Permission denied, operation 'DeleteRoomRequest', user 'user%1', denial reason: 'Admin rights "
                       "required' (%2 more since the last such line)")
            .arg(kOther)
            .arg(kDenials - 2));
    // The delayed line must name the same source function as the immediate one, although it is
    // written later.
    EXPECT_EQ(denials().at(1).function, denials().at(0).function);
}

TEST(PermissionCheckerUnexpectedTest, AMessageOfNoGroupIsDeniedAndLogged)
{
    // A response is something a server sends, so no group of requests covers it.
    const HandshakeResponse message(4, ResponseError());
    LogCapture log;
    // No type of no group consults the engine.
    const Permission permission = PermissionChecker(kUser, nullptr).checkPermission(message);
    EXPECT_FALSE(permission.isGranted());
    EXPECT_EQ(
        permission.reasonText(), QStringLiteral("PermissionManager: Unexpected NetworkMessage: ") + message.toString());
    // The logged line lacks the "PermissionManager: " prefix of the reason, and contains() on a
    // list matches only a whole entry.
    EXPECT_TRUE(log.texts(QtWarningMsg).contains(QStringLiteral("Unexpected NetworkMessage: ") + message.toString()));
}

TEST(PermissionCheckerTargetsTest, ReadsTheFieldsEachWatcherIsBuiltFor)
{
    // Room and user get different numbers, so a mix-up of the two fields would show.
    const auto moderator = PermissionChecker::targetsOf(SetPublicRoomModeratorRequest(1, 10, 20, true));
    EXPECT_EQ(moderator.roomId, 10);
    EXPECT_EQ(moderator.userId, 20);
    EXPECT_TRUE(moderator.flag);

    const auto rooms = PermissionChecker::targetsOf(AddUserToPublicRoomsRequest(1, 7, FlatSet<qint64>({ 3, 1, 2 })));
    EXPECT_EQ(rooms.userId, 7);
    // The set was given as 3, 1, 2; the list is expected in ascending order.
    EXPECT_EQ(rooms.roomIds, QList<qint64>({ 1, 2, 3 }));

    EXPECT_EQ(PermissionChecker::targetsOf(ClonePublicRoomRequest(1, 33, QStringLiteral("copy"))).roomId, 33);

    // This request and the next differ in two arguments: 5 against 0 decides isInDiscussion, and a
    // missing text against "text" decides carriesAttachments.
    const auto reply = PermissionChecker::targetsOf(CreateTextMessageRequest(
        1, 10, 5, TextMessageType::Regular, TextMarkupType::TextMarkdown, QString(), QByteArray()));
    EXPECT_EQ(reply.roomId, 10);
    EXPECT_TRUE(reply.isInDiscussion);
    EXPECT_TRUE(reply.carriesAttachments);
    const auto topLevel = PermissionChecker::targetsOf(CreateTextMessageRequest(
        1, 10, 0, TextMessageType::Regular, TextMarkupType::TextMarkdown, QStringLiteral("text"), QByteArray()));
    EXPECT_FALSE(topLevel.isInDiscussion);
    EXPECT_FALSE(topLevel.carriesAttachments);

    // The last argument, 0, means that the typing is not in a discussion.
    const auto typing = PermissionChecker::targetsOf(TypingStateBroadcast(2, 10, true, 0));
    EXPECT_EQ(typing.roomId, 10);
    EXPECT_FALSE(typing.isInDiscussion);
}

} // namespace permission_checker_test
