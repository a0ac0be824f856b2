// Every value a user sets is taken at its bound and refused one past it, in the request's own
// answer and with nothing stored; ids of assignees and reacting users must name users.
#include "HandlerInboxFixture.h"

#include "ArgList.h"
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorage.h"
#include "AttachmentSet.h"
#include "BroadcastTextMessageRequest.h"
#include "BroadcastTextMessageResponse.h"
#include "ClonePublicRoomRequest.h"
#include "ClonePublicRoomResponse.h"
#include "CreateAttachmentRequest.h"
#include "CreateAttachmentResponse.h"
#include "CreatePublicRoomRequest.h"
#include "CreatePublicRoomResponse.h"
#include "CreateTextMessageRequest.h"
#include "CreateTextMessageResponse.h"
#include "CreateUserRequest.h"
#include "CreateUserResponse.h"
#include "ImportUsersRequest.h"
#include "ImportUsersResponse.h"
#include "MoveAttachmentToAnotherTextMessageRequest.h"
#include "MoveAttachmentToAnotherTextMessageResponse.h"
#include "RenameAttachmentRequest.h"
#include "RenameAttachmentResponse.h"
#include "RenamePublicRoomRequest.h"
#include "RenamePublicRoomResponse.h"
#include "Room.h"
#include "RoomEngine.h"
#include "RoomSet.h"
#include "SetAttachmentFileChecksumRequest.h"
#include "SetAttachmentFileChecksumResponse.h"
#include "SetAttachmentThumbnailRequest.h"
#include "SetIssueAssigneesRequest.h"
#include "SetIssueAssigneesResponse.h"
#include "SetPushNotificationEncryptionKeyRequest.h"
#include "SetTextMessageUserReactionRequest.h"
#include "SetTextMessageUserReactionResponse.h"
#include "SetUserProfileFieldsRequest.h"
#include "SetUserProfileFieldsResponse.h"
#include "SetVoIPDeviceTokenRequest.h"
#include "StartCallRequest.h"
#include "StartCallResponse.h"
#include "TextMessage.h"
#include "TextMessageBroadcastRecipients.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageUserReactions.h"
#include "UpdateTextMessageRequest.h"
#include "UpdateTextMessageResponse.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserToImport.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "UserValueBounds.h"

#include <functional>

namespace value_bounds_test {

using namespace client_server_protocol;
using namespace handler_test;
namespace bounds = user_value_bounds;

constexpr qint64 kRoom = 10;

// Every case table names its rows.
template <typename Case>
requires requires(const Case& c)
{
    c.name;
}
// GoogleTest finds this overload by argument-dependent lookup, since the case structs live in this
// namespace, and prints a failing row by its name instead of dumping the struct's raw bytes. The
// constraint keeps it away from types that have no name member.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Copies the request to the heap under its concrete type M while handing it out as a Request, so
// that one table can hold rows of unrelated request types. In the tests the temporary pointer
// lives until the end of the full expression, which covers the send() it is dereferenced for.
template <typename M> QSharedPointer<Request> shared(const M& request)
{
    return QSharedPointer<Request>(new M(request));
}

QString text(qsizetype size)
{
    // Each x is one UTF-16 unit, so size() of the result is exactly the size asked for, and the
    // refusals that speak of characters can be met to the unit.
    return QString(size, QLatin1Char('x'));
}

QByteArray bytes(qsizetype size)
{
    return QByteArray(size, 'x');
}

// A profile with one of three fields set, the others empty.
UserProperties profile(const QString& nickname, const QString& jobDescription = {}, const QStringList& phones = {},
    const QString& firstName = {}, const QString& lastName = {})
{
    // The constructor takes its values by position, so the order here decides which field a row
    // stretches. The defaults let a row pass {} for what it leaves alone: profile({}, {}, {},
    // text(257)) sets the first name only, and a fifth argument sets the last name.
    return UserProperties(QString(), firstName, QString(), lastName, nickname, QDate(), QString(), QString(),
        jobDescription, phones, {}, {}, {}, GlobalPermissions(), false, false);
}

QStringList entries(qsizetype count)
{
    // Entries are one character long, so a list of 33 can be refused for its count only, not for
    // the length of an entry.
    return QStringList(count, QStringLiteral("1"));
}

UserToImport record(const QString& userName, const UserProperties& properties = {})
{
    // Apart from the user name and the properties the records are alike, so a refusal of an import
    // can only come from the value the row has stretched.
    UserToImport user;
    user.isNull = false;
    user.userName = userName;
    user.password = QStringLiteral("Secret-1");
    user.properties = properties;
    return user;
}

TextMessageProperties assigned(const QList<qint64>& assignees)
{
    TextMessageProperties properties;
    properties.setIssueAssignees(assignees);
    return properties;
}

// Room 10 of Alice (its moderator with every room right), Bob and the administrator; in it
// Alice's issue, assigned to her, with one attachment.
class ValueBoundsTest : public HandlerInboxTest {
public:
    void SetUp() override
    {
        // The base class goes first because the steps below already use the engine. The people
        // come before the room that lists them, and the room before the relation that gives Alice
        // her rights in it.
        HandlerInboxTest::SetUp();
        addPeople();
        addRoom(kRoom, { kAlice, kBob, kAdmin });
        m_engine->userToRoomRelationEngine()->updateUserToRoomRelation(UserToRoomRelation(
            kAlice, kRoom, UserToRoomRelationProperties(true, false, false, false, RoomPermissions::allGranted())));
        // Stands before the first id is drawn from the engine, so the issue and its attachment get
        // their ids after the reservation.
        reserveFixedIds();
        m_issueId = messages()->nextTextMessageId();
        // Several tests lean on this exact state: one message in all, the text "issue", Alice as
        // the only assignee. Another message made here would break the count of 1 in
        // UnknownUserTest.
        messages()->createTextMessage(TextMessage(m_issueId, kAlice, kRoom, 0, TextMessageType::Issue,
            TextMarkupType::TextPlain, QStringLiteral("issue"), assigned({ kAlice }), 1000, 1000));
        // The one attachment is counted too: the tests that count attachments on the issue start
        // from 1, not from 0.
        m_attachmentId = m_engine->attachmentEngine()
                             ->createAttachmentForTextMessage(m_issueId, QStringLiteral("a.txt"), 10)
                             .attachmentId();
        endTurn();
    }

    // The lambdas in the tables and the free fill and count functions are not members of the
    // fixture, so they reach the engines, the sessions and the end of a turn through these public
    // functions.
    TextMessageEngine* messages() const { return m_engine->textMessageEngine(); }
    AttachmentEngine* attachments() const { return m_engine->attachmentEngine(); }
    UserEngine* users() const { return m_engine->userEngine(); }
    void commit() { endTurn(); }
    UserSession* session(qint64 userId) { return sessionOf(userId); }
    // Reads the issue from the engine at each call and returns it by value. A result taken before
    // a request therefore stays as a snapshot to compare with, and a change to it reaches the
    // engine only through updateTextMessage().
    TextMessage issue() const { return messages()->textMessageByTextMessageId(m_issueId); }
    Attachment attachment() const { return m_engine->attachmentEngine()->attachmentByAttachmentId(m_attachmentId); }
    UserProperties profileOf(qint64 userId) const { return m_engine->userEngine()->userByUserId(userId).properties(); }
    // Looks for the exact name among all rooms, which serves creating, renaming and cloning alike
    // without needing the new room's id. Names of 256 and 257 x's are different strings, so the
    // refused name is not mistaken for the accepted one.
    bool hasRoomNamed(const QString& name) const
    {
        for (const Room& room : m_engine->roomEngine()->allRooms()) {
            if (room.roomName() == name) {
                return true;
            }
        }
        return false;
    }
    QByteArray thumbnail() const
    {
        // The thumbnail's bytes are read back from the file storage by attachment id, unlike the
        // name and the checksum, which are read from the Attachment itself.
        QByteArray data;
        AttachmentFileStorage::instance(m_server.get())->readAttachmentThumbnail(m_attachmentId, &data);
        return data;
    }

    qint64 m_issueId = 0;
    qint64 m_attachmentId = 0;
};

// One row per bounded value. The functions get the fixture as an argument because the rows are
// built without one, while the ids of the issue and the attachment are known only after SetUp().
struct BoundCase {
    const char* name;
    qint64 requester;
    // The largest size still taken. The test derives the refused size from it as bound + 1, so a
    // row never states that size itself.
    qsizetype bound;
    // The request with its value of the given size (length, bytes or entries).
    std::function<QSharedPointer<Request>(ValueBoundsTest&, qsizetype size)> request;
    // The full error text, with the bound written out as a number. Changing a constant in
    // user_value_bounds therefore means changing the texts here as well.
    QString refusal;
    // Whether a value of the given size is what the server keeps now.
    std::function<bool(ValueBoundsTest&, qsizetype size)> isKept;
};

// WithParamInterface is added to the fixture instead of deriving from TestWithParam, which would
// bring in a second ::testing::Test base. Each kind of row needs a class of its own, since the
// class fixes the type that GetParam() returns.
class ValueBoundTest : public ValueBoundsTest, public ::testing::WithParamInterface<BoundCase> { };

const ResponseError& errorOf(const std::unique_ptr<NetworkMessage>& answer)
{
    static const ResponseError none(QStringLiteral("no answer"));
    // Without an answer the caller gets an error whose text matches neither a row's refusal nor
    // the expected absence of an error, so the test fails instead of dereferencing null. Otherwise
    // the reference points into the answer and must not outlive it; in
    // expectError(errorOf(send(...)), ...) the answer lives until the whole expression ends.
    return answer == nullptr ? none : static_cast<const Response&>(*answer).error();
}

// One past first: the value at the bound must then be taken where the refused one left off.
TEST_P(ValueBoundTest, IsRefusedOnePastItsBoundAndTakenAtIt)
{
    const BoundCase& row = GetParam();
    // For the nickname this makes 257 first and then 256. Both requests run against the same
    // fixture, so the second also shows that the refusal left nothing behind that blocks a valid
    // value.
    const qsizetype past = row.bound + 1;
    expectError(errorOf(send(*row.request(*this, past), row.requester)), row.refusal);
    // Asked with the refused size, so it would catch a value that was stored although the answer
    // carried an error.
    EXPECT_FALSE(row.isKept(*this, past));
    expectError(errorOf(send(*row.request(*this, row.bound), row.requester)), {});
    EXPECT_TRUE(row.isKept(*this, row.bound));
}

SetUserProfileFieldsRequest ownProfile(const UserProperties& properties)
{
    // Alice is both the user named here and the requester in the rows that use this, so these rows
    // change a user's own profile.
    return SetUserProfileFieldsRequest(kRequestId, kAlice, properties);
}

// The two overloads let wireRequest() write either kind of value. They must stay above it: the
// argument types do not belong to this namespace, so a template finds only the overloads declared
// before it.
void appendValue(ArgList& args, const QString& value)
{
    args.appendString(value);
}
void appendValue(ArgList& args, const QByteArray& value)
{
    args.appendByteArray(value);
}

// A request of the second series as the wire gives it: an id, if any, then the value.
template <typename M, typename V> QSharedPointer<Request> wireRequest(const V& value, qint64 id = -1)
{
    // M has to be named by the caller, while V follows from the value: text() leads to
    // appendString, bytes() to appendByteArray. The value is written after the id, in the order in
    // which the request is read.
    return shared(readRequest<M>([&](ArgList& args) {
        // -1 stands for no id. The device token and the encryption key are sent that way, as they
        // belong to the requester's session and not to a message or an attachment.
        if (id != -1) {
            args.appendInt64(id);
        }
        appendValue(args, value);
    }));
}

// Each row becomes a test of its own with a fresh fixture, so rows do not see each other's
// changes. The lambda at the end turns the row's name into part of the test's name, so names must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, ValueBoundTest,
    ::testing::Values(BoundCase { "Nickname", kAlice, bounds::kMaxShortTextLength,
                          [](auto&, qsizetype n) { return shared(ownProfile(profile(text(n)))); },
                          QStringLiteral("Nickname is longer than 256 characters."),
                          [](auto& fixture, qsizetype n) { return fixture.profileOf(kAlice).nickname().size() == n; } },
        BoundCase { "JobDescription", kAlice, bounds::kMaxLongTextLength,
            [](auto&, qsizetype n) { return shared(ownProfile(profile({}, text(n)))); },
            QStringLiteral("JobDescription is longer than 4096 characters."),
            [](auto& fixture, qsizetype n) { return fixture.profileOf(kAlice).jobDescription().size() == n; } },
        BoundCase { "PhoneNumbers", kAlice, bounds::kMaxListEntries,
            [](auto&, qsizetype n) { return shared(ownProfile(profile({}, {}, entries(n)))); },
            QStringLiteral("PhoneNumbers holds more than 32 entries or an entry longer than 256 characters."),
            [](auto& fixture, qsizetype n) { return fixture.profileOf(kAlice).phoneNumbers().size() == n; } },
        BoundCase { "CreatedUsersFirstName", kAdmin, bounds::kMaxShortTextLength,
            [](auto&, qsizetype n) {
                // The size is part of the user name, so the refused request asks for newcomer257
                // and the accepted one for newcomer256. Whether the user exists then tells which
                // of the two was stored.
                return shared(CreateUserRequest(kRequestId, QStringLiteral("newcomer%1").arg(n),
                    QStringLiteral("Secret-1"), profile({}, {}, {}, text(n))));
            },
            QStringLiteral("FirstName is longer than 256 characters."),
            [](auto& fixture, qsizetype n) {
                return fixture.users()->userByUserName(QStringLiteral("newcomer%1").arg(n)).isNull() == false;
            } },
        BoundCase { "ImportedUsersLastName", kAdmin, bounds::kMaxShortTextLength,
            [](auto&, qsizetype n) {
                // The first record is valid and the second carries the long name, which shows that
                // the refusal counts records from 1 and names the right one. Both imports hold the
                // record "fine".
                return shared(ImportUsersRequest(kRequestId,
                    { record(QStringLiteral("fine")),
                        record(QStringLiteral("imported%1").arg(n), profile({}, {}, {}, {}, text(n))) }));
            },
            QStringLiteral("User 2 of the import: LastName is longer than 256 characters."),
            [](auto& fixture, qsizetype n) {
                // Both users must be there after the accepted import: the one at the bound and the
                // plain one beside it.
                return !fixture.users()->userByUserName(QStringLiteral("imported%1").arg(n)).isNull()
                    && !fixture.users()->userByUserName(QStringLiteral("fine")).isNull();
            } },
        BoundCase { "ImportedUserName", kAdmin, bounds::kMaxShortTextLength,
            [](auto&, qsizetype n) { return shared(ImportUsersRequest(kRequestId, { record(text(n)) })); },
            QStringLiteral("User 1 of the import: User name is longer than 256 characters."),
            [](auto& fixture, qsizetype n) { return !fixture.users()->userByUserName(text(n)).isNull(); } },
        BoundCase { "PublicRoomName", kAlice, bounds::kMaxShortTextLength,
            [](auto&, qsizetype n) { return shared(CreatePublicRoomRequest(kRequestId, text(n))); },
            QStringLiteral("Room name is longer than 256 characters."),
            [](auto& fixture, qsizetype n) { return fixture.hasRoomNamed(text(n)); } },
        BoundCase { "RoomRename", kAlice, bounds::kMaxShortTextLength,
            [](auto&, qsizetype n) { return shared(RenamePublicRoomRequest(kRequestId, kRoom, text(n))); },
            QStringLiteral("Room name is longer than 256 characters."),
            [](auto& fixture, qsizetype n) { return fixture.hasRoomNamed(text(n)); } },
        BoundCase { "ClonedRoomName", kAlice, bounds::kMaxShortTextLength,
            [](auto&, qsizetype n) { return shared(ClonePublicRoomRequest(kRequestId, kRoom, text(n))); },
            QStringLiteral("Room name is longer than 256 characters."),
            [](auto& fixture, qsizetype n) { return fixture.hasRoomNamed(text(n)); } },
        BoundCase { "MessageText", kAlice, bounds::kMaxTextMessageLength,
            [](auto&, qsizetype n) {
                // Only the text is stretched; the properties are those of an empty set, in the
                // serialized form the request takes.
                return shared(CreateTextMessageRequest(kRequestId, kRoom, 0, TextMessageType::Regular,
                    TextMarkupType::TextPlain, text(n), TextMessageProperties().toByteArray()));
            },
            QStringLiteral("Message text is longer than 65536 characters."),
            [](auto& fixture, qsizetype n) {
                // The issue from SetUp() is Alice's as well. After the refusal it is still her
                // last message here, and its five characters do not match 65537; after the
                // accepted request the new message has taken its place.
                return fixture.messages()->lastTextMessageByUserIdAndRoomId(kAlice, kRoom).text().size() == n;
            } },
        BoundCase { "EditedText", kAlice, bounds::kMaxTextMessageLength,
            [](auto& fixture, qsizetype n) {
                // Type, markup and assignee are sent as they are stored, so the text is the only
                // thing this edit changes.
                return shared(UpdateTextMessageRequest(kRequestId, fixture.m_issueId, TextMessageType::Issue,
                    TextMarkupType::TextPlain, text(n), assigned({ kAlice }).toByteArray()));
            },
            QStringLiteral("Message text is longer than 65536 characters."),
            [](auto& fixture, qsizetype n) { return fixture.issue().text().size() == n; } },
        BoundCase { "Reaction", kBob, bounds::kMaxReactionLength,
            [](auto& fixture, qsizetype n) {
                return wireRequest<SetTextMessageUserReactionRequest>(text(n), fixture.m_issueId);
            },
            QStringLiteral("Reaction is longer than 64 characters."),
            [](auto& fixture, qsizetype n) {
                // Looks up Bob's own reaction on the issue, on which nobody has reacted before
                // this row's requests. The issue is a temporary, but it lives until the comparison
                // at the end of the chain is done.
                return fixture.issue()
                           .properties()
                           .textMessageUserReactions()
                           .reactionOfUser(kBob)
                           .reactionUnicodeText()
                           .size()
                    == n;
            } },
        BoundCase { "BroadcastText", kAdmin, bounds::kMaxTextMessageLength,
            [](auto&, qsizetype n) {
                // The row's check works from the size alone: it is false for 65537 and true for
                // 65536, which is what the shared test body expects after the refusal and after
                // the accepted request.
                return shared(BroadcastTextMessageRequest(kRequestId, TextMessageBroadcastRecipients(),
                    TextMessageType::Regular, TextMarkupType::TextPlain, text(n), QByteArray()));
            },
            QStringLiteral("Message text is longer than 65536 characters."),
            // Nothing is sent or kept: the answer alone tells.
            [](auto&, qsizetype n) { return n <= bounds::kMaxTextMessageLength; } },
        BoundCase { "RenamedAttachment", kAlice, bounds::kMaxShortTextLength,
            [](auto& fixture, qsizetype n) {
                return shared(RenameAttachmentRequest(kRequestId, fixture.m_attachmentId, text(n)));
            },
            QStringLiteral("Attachment file name is longer than 256 characters."),
            [](auto& fixture, qsizetype n) { return fixture.attachment().fileName().size() == n; } },
        BoundCase { "AttachmentThumbnail", kAlice, bounds::kMaxAttachmentThumbnailBytes,
            [](auto& fixture, qsizetype n) {
                return wireRequest<SetAttachmentThumbnailRequest>(bytes(n), fixture.m_attachmentId);
            },
            QStringLiteral("Attachment thumbnail is larger than 1048576 bytes."),
            [](auto& fixture, qsizetype n) { return fixture.thumbnail().size() == n; } },
        BoundCase { "AttachmentChecksum", kAlice, bounds::kMaxAttachmentChecksumBytes,
            [](auto& fixture, qsizetype n) {
                return wireRequest<SetAttachmentFileChecksumRequest>(bytes(n), fixture.m_attachmentId);
            },
            QStringLiteral("Attachment file checksum is larger than 64 bytes."),
            [](auto& fixture, qsizetype n) { return fixture.attachment().fileChecksum().size() == n; } },
        BoundCase { "VoIPDeviceToken", kAlice, bounds::kMaxDeviceTokenLength,
            [](auto&, qsizetype n) { return wireRequest<SetVoIPDeviceTokenRequest>(text(n)); },
            QStringLiteral("VoIP device token is longer than 8192 characters."),
            [](auto& fixture, qsizetype n) { return fixture.session(kAlice)->voIpDeviceToken().size() == n; } },
        BoundCase { "PushNotificationEncryptionKey", kAlice, bounds::kMaxPushNotificationEncryptionKeyBytes,
            [](auto&, qsizetype n) { return wireRequest<SetPushNotificationEncryptionKeyRequest>(bytes(n)); },
            QStringLiteral("Push notification encryption key is larger than 1024 bytes."),
            [](auto& fixture, qsizetype n) {
                // Read from Alice's session, where the server keeps the key, and not from her user
                // record.
                return fixture.session(kAlice)->pushNotificationEncryptionKey().size() == n;
            } }),
    [](const ::testing::TestParamInfo<BoundCase>& row) { return std::string(row.param.name); });

// The answer has no error item: the attachment comes back null and nothing is made.
TEST_F(ValueBoundsTest, AnAttachmentNamedPastItsBoundIsNotCreated)
{
    const auto refused = answer<CreateAttachmentResponse>(
        CreateAttachmentRequest(kRequestId, kRoom, m_issueId, text(bounds::kMaxShortTextLength + 1), 3), kAlice);
    EXPECT_TRUE(refused.attachment().isNull());
    // Still the one attachment from SetUp(). With no error to read, this count is what shows that
    // the refused one was not stored under the issue.
    EXPECT_EQ(m_engine->attachmentEngine()->attachmentsByTextMessageId(m_issueId).size(), 1);
    const auto created = answer<CreateAttachmentResponse>(
        CreateAttachmentRequest(kRequestId, kRoom, m_issueId, text(bounds::kMaxShortTextLength), 3), kAlice);
    EXPECT_EQ(created.attachment().fileName().size(), bounds::kMaxShortTextLength);
}

TEST_F(ValueBoundsTest, AnIssueTakesAsManyAssigneesAsItsBoundAndNoMore)
{
    QList<qint64> userIds;
    // The condition is checked before each addition, so the loop ends with 257 users, one more
    // than the bound of 256. All of them are created first, so the request can be refused for
    // their number only and not for an unknown id.
    for (qint64 userId = kFirstFreeId; userIds.size() <= bounds::kMaxIssueAssignees; ++userId) {
        addUser(userId);
        userIds.append(userId);
    }
    endTurn();
    expectError(errorOf(send(SetIssueAssigneesRequest(kRequestId, m_issueId, FlatSet<qint64>(userIds)), kAlice)),
        QStringLiteral("More than 256 issue assignees."));
    // The refusal is for the whole list: the first 256 are not taken either, and Alice remains the
    // sole assignee.
    EXPECT_EQ(issue().properties().issueAssignees(), QList<qint64> { kAlice });
    userIds.removeLast();
    expectError(errorOf(send(SetIssueAssigneesRequest(kRequestId, m_issueId, FlatSet<qint64>(userIds)), kAlice)), {});
    // The accepted list replaces the stored one. Had Alice been kept beside the 256 new users,
    // there would be 257 assignees.
    EXPECT_EQ(issue().properties().issueAssignees().size(), bounds::kMaxIssueAssignees);
}

// The callee has no connection here: a call id at its bound meets the next refusal, not this one.
TEST_F(ValueBoundsTest, ACallIdPastItsBoundIsRefusedBeforeTheCalleeIsRung)
{
    const auto start = [this](qsizetype size) {
        // The lambda's return type is deduced as a plain value, so the error is copied out before
        // the answer it belongs to is destroyed. Returning the reference from errorOf() would
        // leave it dangling.
        return errorOf(send(StartCallRequest(kRequestId, bytes(size), kRoom, kBob), kAlice));
    };
    expectError(start(bounds::kMaxCallIdBytes + 1), QStringLiteral("Call id is larger than 256 bytes."));
    // This refusal stands for acceptance of the size: the handler gets as far as looking for Bob's
    // connection only once 256 bytes have passed the check.
    expectError(start(bounds::kMaxCallIdBytes), QStringLiteral("No network connection to the callee"));
}

struct UnknownUserCase {
    const char* name;
    // These requests depend on nothing in the fixture but the issue, so its id is enough here.
    // Rows that create a new issue ignore it.
    std::function<QSharedPointer<Request>(qint64 issueId)> request;
    QString refusal;
};

class UnknownUserTest : public ValueBoundsTest, public ::testing::WithParamInterface<UnknownUserCase> { };

TEST_P(UnknownUserTest, IsRefusedAndNothingChanges)
{
    const TextMessage before = issue();
    expectError(errorOf(send(*GetParam().request(m_issueId), kAlice)), GetParam().refusal);
    // The edits are caught by comparing the whole issue with the snapshot. A newly created issue
    // would leave that one untouched, so the count of messages below covers those rows.
    EXPECT_EQ(issue(), before);
    EXPECT_EQ(messages()->textMessageCount(), 1);
}

TextMessageProperties reactedBy(qint64 userId, const QString& reaction)
{
    TextMessageProperties properties;
    // Written through the reference the properties return, so no separate call is needed to store
    // the reactions back. The user id is taken as given, which lets a row name a user who does not
    // exist.
    properties.textMessageUserReactions().setUserReaction(userId, reaction);
    return properties;
}

CreateTextMessageRequest newIssue(const TextMessageProperties& properties)
{
    // A valid new issue in all but the properties, so those alone decide the answer.
    return CreateTextMessageRequest(kRequestId, kRoom, 0, TextMessageType::Issue, TextMarkupType::TextPlain,
        QStringLiteral("new"), properties.toByteArray());
}

// The text holds the id itself, so it is tied to the value of kMissing; the two must change
// together.
const QString kUnknownAssignee = QStringLiteral("Issue assignee 42 is not an existing user.");

INSTANTIATE_TEST_SUITE_P(Cases, UnknownUserTest,
    ::testing::Values(
        UnknownUserCase { "SetAssignees",
            [](qint64 issueId) {
                // Alice exists and is already assigned. One unknown id beside her is enough for
                // the whole list to be refused.
                return shared(SetIssueAssigneesRequest(kRequestId, issueId, FlatSet<qint64>({ kAlice, kMissing })));
            },
            kUnknownAssignee },
        UnknownUserCase { "EditedAssignees",
            [](qint64 issueId) {
                // The text is the stored one and kMissing is not among the stored assignees, so
                // the edit is refused for the assignee it would add. Compare the test below, where
                // the same id was already there.
                return shared(UpdateTextMessageRequest(kRequestId, issueId, TextMessageType::Issue,
                    TextMarkupType::TextPlain, QStringLiteral("issue"), assigned({ kMissing }).toByteArray()));
            },
            kUnknownAssignee },
        UnknownUserCase { "NewIssuesAssignees",
            [](qint64) {
                return shared(newIssue(assigned({ kBob, kMissing })));
            },
            kUnknownAssignee },
        UnknownUserCase { "NewMessagesReactingUser",
            [](qint64) { return shared(newIssue(reactedBy(kMissing, QStringLiteral("+")))); },
            QStringLiteral("Reacting user 42 is not an existing user.") },
        UnknownUserCase { "NewMessagesLongReaction",
            [](qint64) { return shared(newIssue(reactedBy(kBob, text(bounds::kMaxReactionLength + 1)))); },
            QStringLiteral("Reaction is longer than 64 characters.") }),
    [](const ::testing::TestParamInfo<UnknownUserCase>& row) { return std::string(row.param.name); });

// An assignee kept from before is no new claim: an edit of an issue whose assignee has gone
// still goes through.
TEST_F(ValueBoundsTest, AnAssigneeWhoHasGoneSinceDoesNotBlockAnEdit)
{
    TextMessage stored = issue();
    // Written straight through the engine, because a request naming kMissing would be refused and
    // could not bring about this state.
    stored.properties().setIssueAssignees({ kAlice, kMissing });
    messages()->updateTextMessage(stored);
    endTurn();
    // Sends the assignees exactly as stored, the missing one included, and changes just the text.
    expectError(
        errorOf(send(UpdateTextMessageRequest(kRequestId, m_issueId, TextMessageType::Issue, TextMarkupType::TextPlain,
                         QStringLiteral("edited"), assigned({ kAlice, kMissing }).toByteArray()),
            kAlice)),
        {});
    EXPECT_EQ(issue().text(), QStringLiteral("edited"));
}

TEST_F(ValueBoundsTest, OneUserHoldsAsManyReactionsOnAMessageAsTheBoundAndMayStillChangeThem)
{
    const auto react = [this](const QString& reaction) {
        // Returns a copy of the error, as the answer does not outlive this statement. Bob sends
        // every reaction, so they all count toward the bound of a single user.
        return errorOf(send(*wireRequest<SetTextMessageUserReactionRequest>(reaction, m_issueId), kBob));
    };
    // The texts r0 to r31 are all different, so each adds a reaction and all 32 are taken. The
    // next new text is the 33rd.
    for (qsizetype i = 0; i < bounds::kMaxReactionsOfOneUser; ++i) {
        expectError(react(QStringLiteral("r%1").arg(i)), {});
    }
    expectError(
        react(QStringLiteral("one more")), QStringLiteral("More than 32 reactions of one user on one message."));
    // Taking one back makes room again.
    expectError(react(QString()), {});
    expectError(react(QStringLiteral("one more")), {});
    qsizetype count = 0;
    const TextMessage reacted = issue();
    for (const auto& group : reacted.properties().textMessageUserReactions().groups()) {
        count += group.size();
    }
    // 32 taken, one taken back and one added gives 32 again. If the empty text had cleared all of
    // Bob's reactions, only 1 would be left. Bob is the only one who has reacted, so the total is
    // his.
    EXPECT_EQ(count, bounds::kMaxReactionsOfOneUser);
}

// Counts that grow one message's record, each added one at a time by requests of their own.
struct CountCase {
    const char* name;
    qint64 requester;
    qsizetype bound;
    // Makes the issue hold that many, as stored before; the requests then add to it.
    std::function<void(ValueBoundsTest&, qsizetype count)> fill;
    // The request that adds one more; the attempt counts from 0.
    std::function<QSharedPointer<Request>(ValueBoundsTest&, int attempt)> request;
    QString refusal;
    // Each row decides what is counted: attachments of the issue, groups of equal reactions, or
    // single reactions over all groups.
    std::function<qsizetype(ValueBoundsTest&)> count;
};

class MessageCountBoundTest : public ValueBoundsTest, public ::testing::WithParamInterface<CountCase> { };

// Taken up to the bound, refused one past it with nothing stored.
TEST_P(MessageCountBoundTest, IsTakenUpToItsBoundAndRefusedPastIt)
{
    const CountCase& row = GetParam();
    // Filling to one below the bound through the engine leaves just two requests to send. For
    // attachments that is 999 stored, then 1000 after attempt 0, and attempt 1 is refused with the
    // count still at 1000.
    row.fill(*this, row.bound - 1);
    endTurn();
    expectError(errorOf(send(*row.request(*this, 0), row.requester)), {});
    EXPECT_EQ(row.count(*this), row.bound);
    expectError(errorOf(send(*row.request(*this, 1), row.requester)), row.refusal);
    EXPECT_EQ(row.count(*this), row.bound);
}

qsizetype attachmentCount(ValueBoundsTest& fixture)
{
    return fixture.attachments()->attachmentsByTextMessageId(fixture.m_issueId).size();
}

void fillAttachments(ValueBoundsTest& fixture, qsizetype count)
{
    // The count is a total to reach, not a number to add: with the attachment from SetUp() already
    // there, filling to 999 creates 998 more.
    while (attachmentCount(fixture) < count) {
        fixture.attachments()->createAttachmentForTextMessage(fixture.m_issueId, QStringLiteral("f"), 1);
    }
}

// The issue's reactions as stored, each of a user of its own: in groups of the given size.
void fillReactions(ValueBoundsTest& fixture, qsizetype count, qsizetype perText)
{
    TextMessage stored = fixture.issue();
    TextMessageUserReactions reactions;
    for (qsizetype i = 0; i < count; ++i) {
        // Integer division puts perText reactions under each text. With perText 1 every reaction
        // has its own text; with 1000 and a count of 99999 the texts run from t0 to t99, the last
        // one with 999 users. The user ids 1000 + i all differ, so no user comes near the bound on
        // the reactions of one user.
        reactions.add(UserReaction(QStringLiteral("t%1").arg(i / perText), 1000 + i, 1000));
    }
    reactions.normalize();
    // Replaces the reactions of the copy, which then goes straight to the engine. The made-up user
    // ids need not name users, since no request is involved.
    stored.properties().setTextMessageUserReactions(reactions);
    fixture.messages()->updateTextMessage(stored);
}

qsizetype reactionCount(ValueBoundsTest& fixture)
{
    qsizetype count = 0;
    // Held here: a range-for keeps only the last temporary of the chain alive.
    const auto issue = fixture.issue();
    for (const auto& group : issue.properties().textMessageUserReactions().groups()) {
        count += group.size();
    }
    return count;
}

INSTANTIATE_TEST_SUITE_P(Counts, MessageCountBoundTest,
    ::testing::Values(CountCase { "Attachments", kAlice, bounds::kMaxAttachmentsPerMessage, fillAttachments,
                          [](ValueBoundsTest& fixture, int) {
                              return shared(CreateAttachmentRequest(
                                  kRequestId, kRoom, fixture.m_issueId, QStringLiteral("f"), 1));
                          },
                          QStringLiteral("More than 1000 attachments on one message."), attachmentCount },
        CountCase { "MovedAttachments", kAlice, bounds::kMaxAttachmentsPerMessage, fillAttachments,
            [](ValueBoundsTest& fixture, int attempt) {
                // Each attempt makes a fresh message in the same room with one attachment of its
                // own. The issue's count therefore changes only when the move is accepted, and the
                // second attempt has something new to move.
                const qint64 other = fixture.messages()->nextTextMessageId();
                fixture.messages()->createTextMessage(
                    TextMessage(other, kAlice, kRoom, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                        QStringLiteral("m%1").arg(attempt), TextMessageProperties(), 1000, 1000));
                const qint64 moved = fixture.attachments()
                                         ->createAttachmentForTextMessage(other, QStringLiteral("f"), 1)
                                         .attachmentId();
                // Ends the turn for the new message and attachment before the test sends the
                // request that refers to them.
                fixture.commit();
                return shared(MoveAttachmentToAnotherTextMessageRequest(kRequestId, moved, fixture.m_issueId));
            },
            QStringLiteral("More than 1000 attachments on one message."), attachmentCount },
        CountCase { "DifferentReactions", kBob, bounds::kMaxReactionTextsPerMessage,
            [](ValueBoundsTest& fixture, qsizetype count) { fillReactions(fixture, count, 1); },
            [](ValueBoundsTest& fixture, int attempt) {
                // new0 and new1 differ from the stored t0 to t254, so each would open a new group:
                // the first makes 256 and the second is refused. The total number of reactions
                // stays far below its own bound.
                return wireRequest<SetTextMessageUserReactionRequest>(
                    QStringLiteral("new%1").arg(attempt), fixture.m_issueId);
            },
            QStringLiteral("More than 256 different reactions on one message."),
            [](ValueBoundsTest& fixture) {
                // Counts the groups, one for each different text, however many users share it.
                return fixture.issue().properties().textMessageUserReactions().groups().size();
            } },
        CountCase { "Reactions", kBob, bounds::kMaxReactionsPerMessage,
            [](ValueBoundsTest& fixture, qsizetype count) { fillReactions(fixture, count, 1000); },
            [](ValueBoundsTest& fixture, int attempt) {
                // t0 and t1 are already among the 100 stored texts, so Bob joins existing groups
                // and the bound of 256 different reactions is not met. Only the total grows, from
                // 99999 to 100000, and the second attempt is refused.
                return wireRequest<SetTextMessageUserReactionRequest>(
                    QStringLiteral("t%1").arg(attempt), fixture.m_issueId);
            },
            QStringLiteral("More than 100000 reactions on one message."), reactionCount }),
    [](const ::testing::TestParamInfo<CountCase>& row) { return std::string(row.param.name); });

} // namespace value_bounds_test
