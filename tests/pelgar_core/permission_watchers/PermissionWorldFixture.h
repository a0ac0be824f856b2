/*
 * Provides a small fixed organisation and the helpers with which permission tests change it and
 * state their expectations. Rows are put straight into the tables, while basic permissions go
 * through the engine, which announces them to live watchers. Table-driven tests describe each
 * request as a RequestPermissionCase built from Targets. RequestPermissionTest then applies the
 * row's setup to a fresh organisation, asks for the permission and compares the decision.
 */
#pragma once

#include "EngineDataFixture.h"
#include "NetworkMessageType.h"
#include "Permission.h"
#include "RequestPermissionTargets.h"
#include "RequestPermissionWatchers.h"
#include "ServerPropertyEngine.h"

#include <QList>

#include <functional>
#include <ostream>
#include <string>
#include <utility>

using client_server_protocol::NetworkMessageType;

// GoogleTest finds this overload by argument type and prints the readable text when a comparison
// of permissions fails.
inline void PrintTo(const Permission& permission, std::ostream* os)
{
    *os << permission.toString().toStdString();
}

// Positions of the room permission flags, as the records list them.
enum PermissionWorldRoomFlag {
    // Positions count from 1, and the helpers below subtract 1 to get an index. The order must
    // stay that of the RoomPermissions constructor arguments, so a new flag belongs at the
    // matching place and the count of 24 below must grow with it.
    kSendMain = 1,
    kSendDiscussion,
    kEditMain,
    kEditDiscussion,
    kAttachMain,
    kAttachDiscussion,
    kFilesMain,
    kFilesDiscussion,
    kReactMain,
    kReactDiscussion,
    kUnrelatedIssues,
    kRecordMeetings,
    kUseIntercom,
    kIntercomListen,
    kIntercomTalk,
    kIntercomWatchVideo,
    kIntercomStreamVideo,
    kShareScreen,
    kSendNudge,
    kWhoReadMain,
    kWhoReadDiscussion,
    kRoomSidebar,
    kCreateIssues,
    kCreateMeetings,
};

// Positions of the global permission flags.
enum PermissionWorldGlobalFlag {
    // Also counted from 1, in the order of the GlobalPermissions constructor arguments. These
    // numbers overlap with the room flags, and both are plain ints in PermissionWorldStates, so
    // the compiler does not notice a flag passed to the wrong helper.
    kCreatePrivateRoom = 1,
    kCreatePublicRoom,
    kSeePersonalDetails,
    kChangePassword,
    kSeeTaskBoard,
    kSeeMeetingBoard,
    kRenewWebApiAccessToken,
};

using PermissionWorldStates = QList<std::pair<int, PermissionState::Value>>;

// All states `rest`, except the listed positions.
inline RoomPermissions roomPermissionsWith(
    const PermissionWorldStates& states, PermissionState::Value rest = PermissionState::Inherited)
{
    QList<PermissionState> s(24, PermissionState(rest));
    for (const auto& [position, state] : states) {
        // The position must lie between 1 and 24, as 0 would index before the list. If a position
        // is listed twice, the later entry wins. For example, { kSendNudge, Denied } sets s[18],
        // the nineteenth argument below.
        s[position - 1] = state;
    }
    return RoomPermissions(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13],
        s[14], s[15], s[16], s[17], s[18], s[19], s[20], s[21], s[22], s[23]);
}

inline GlobalPermissions globalPermissionsWith(
    const PermissionWorldStates& states, PermissionState::Value rest = PermissionState::Inherited)
{
    QList<PermissionState> s(7, PermissionState(rest));
    for (const auto& [position, state] : states) {
        // Valid positions are 1 to 7 here. With { kChangePassword, Denied } the fourth argument is
        // Denied and the other six keep `rest`.
        s[position - 1] = state;
    }
    return GlobalPermissions(s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
}

// A small organisation written straight into the tables:
// users 1 admin, 2 moderator of the public room 10 and member of 11, 3 and 8 plain members
// of 10 (3 also in the private room 20 with 4), 5 in no room, 6 a suspended administrator
// in 10, 7 a user whose deletion is in progress; public room 11 has 2 alone.
// Messages in 10: 100 by 3, its reply 101 by 3, 102 by 2, issue 103 by 8 assigned to 3;
// 104 by 4 in 20. Attachments 200 of 100, 201 of 102, 202 of 104.
class PermissionWorldTest : public EngineDataTest {
public:
    static constexpr qint64 kAdmin = 1;
    static constexpr qint64 kModerator = 2;
    static constexpr qint64 kMember = 3;
    static constexpr qint64 kPartner = 4;
    static constexpr qint64 kOutsider = 5;
    static constexpr qint64 kSuspendedAdmin = 6;
    static constexpr qint64 kDeleting = 7;
    static constexpr qint64 kOtherMember = 8;
    // SetUp writes no user with this id, so tests can ask about one who does not exist. The
    // missing room, message and attachment below serve the same purpose.
    static constexpr qint64 kMissingUser = 99;

    static constexpr qint64 kPublic = 10;
    static constexpr qint64 kOtherPublic = 11;
    static constexpr qint64 kPrivate = 20;
    static constexpr qint64 kMissingRoom = 98;

    static constexpr qint64 kMemberMessage = 100;
    static constexpr qint64 kMemberReply = 101;
    static constexpr qint64 kModeratorMessage = 102;
    static constexpr qint64 kIssue = 103;
    static constexpr qint64 kPrivateMessage = 104;
    static constexpr qint64 kMissingMessage = 999;

    static constexpr qint64 kMemberAttachment = 200;
    static constexpr qint64 kModeratorAttachment = 201;
    static constexpr qint64 kPrivateAttachment = 202;
    static constexpr qint64 kMissingAttachment = 998;

    void SetUp() override
    {
        // The base class goes first, as the rows below are written through the storage it
        // provides. They follow in the order of their references: users, rooms, memberships,
        // messages, attachments.
        EngineDataTest::SetUp();
        putUser(kAdmin, UserStatus::Active, true);
        putUser(kModerator);
        putUser(kMember);
        putUser(kPartner);
        putUser(kOutsider);
        putUser(kSuspendedAdmin, UserStatus::Suspended, true);
        putUser(kDeleting, UserStatus::DeletionInProgress);
        putUser(kOtherMember);
        putRoom(kPublic, RoomType::Public);
        putRoom(kOtherPublic, RoomType::Public);
        putRoom(kPrivate, RoomType::Private);
        addMembers(kPublic, { kAdmin, kMember, kSuspendedAdmin, kOtherMember });
        // The moderator is written separately because his relation needs the moderator flag.
        putMember(kModerator, kPublic, true);
        putMember(kModerator, kOtherPublic, true);
        addMembers(kPrivate, { kMember, kPartner });
        addMessage(kMemberMessage, kMember, kPublic);
        addMessage(kMemberReply, kMember, kPublic, kMemberMessage);
        addMessage(kModeratorMessage, kModerator, kPublic);
        // Built by hand because the type and the assignee must be set before the row is inserted.
        // The author (8) and the assignee (3) differ, so a test can tell the rights of the one
        // from those of the other.
        TextMessage issue = testTextMessage(kIssue, kOtherMember, kPublic);
        issue.setTextMessageType(TextMessageType::Issue);
        issue.properties().setIssueAssignees({ kMember });
        m_storage->textMessageDao()->insertTextMessage(issue);
        addMessage(kPrivateMessage, kPartner, kPrivate);
        addAttachment(kMemberAttachment, kMemberMessage);
        addAttachment(kModeratorAttachment, kModeratorMessage);
        addAttachment(kPrivateAttachment, kPrivateMessage);
    }

    // The fixture keeps ownership. Watchers made with this pointer must be gone before the engine
    // is.
    Engine* engine() const { return m_engine.get(); }

    // Replaces the whole row, so arguments left out fall back to their defaults: putUser(kAdmin)
    // alone would take the administrator flag away. No engine event follows, so call it before
    // building a watcher that should see the result.
    void putUser(qint64 userId, UserStatus status = UserStatus::Active, bool isAdmin = false,
        const GlobalPermissions& personal = GlobalPermissions(), bool isForcedToChangePassword = false)
    {
        const UserProperties properties(QString(), QString(), QString(), QString(), QString(), QDate(), QString(),
            QString(), QString(), {}, {}, {}, {}, personal, isForcedToChangePassword, false);
        m_storage->userDao()->insertOrReplaceUser(User(userId, QStringLiteral("user%1").arg(userId),
            QStringLiteral("hash"), status, isAdmin, properties, 1000, 1000));
    }

    void putRoom(qint64 roomId, RoomType type, const RoomProperties& properties = RoomProperties())
    {
        // The room row is replaced with all its properties, and again no event is raised. Existing
        // watchers keep their answer until something else makes them look again.
        m_storage->roomDao()->insertOrReplaceRoom(
            Room(roomId, type, QStringLiteral("room%1").arg(roomId), properties, 2000, 2000));
    }

    // Adds a membership or replaces the one the user has in that room. Leaving out `personal`
    // resets earlier personal states to the default record.
    void putMember(qint64 userId, qint64 roomId, bool isModerator, const RoomPermissions& personal = RoomPermissions())
    {
        m_storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(UserToRoomRelation(
            userId, roomId, UserToRoomRelationProperties(isModerator, false, false, false, personal)));
    }

    void putPrivateRoom(qint64 roomId, const QList<qint64>& userIds) { addPrivateRoom(roomId, userIds); }

    // Flags not listed become Granted, and nothing is kept from an earlier call, so an empty list
    // grants everything again. Unlike the put helpers, this goes through the engine and makes
    // listening watchers look again.
    void setBasicGlobal(const PermissionWorldStates& states)
    {
        m_engine->serverPropertyEngine()->setBasicGlobalPermissions(
            globalPermissionsWith(states, PermissionState::Granted));
    }
    // Same rule for public rooms. After { kSendNudge, Denied } and then { kShareScreen, Denied },
    // only kShareScreen is denied.
    void setBasicPublic(const PermissionWorldStates& states)
    {
        m_engine->serverPropertyEngine()->setBasicPublicRoomPermissions(
            roomPermissionsWith(states, PermissionState::Granted));
    }
    void setBasicPrivate(const PermissionWorldStates& states)
    {
        m_engine->serverPropertyEngine()->setBasicPrivateRoomPermissions(
            roomPermissionsWith(states, PermissionState::Granted));
    }
};

// The targets of a request, field by field.
struct Targets : RequestPermissionTargets {
    // The type is assigned in the body because it is a member of the base struct and cannot stand
    // in this constructor's initializer list.
    explicit Targets(NetworkMessageType requestType) { type = requestType; }
    // Each setter returns the same object, so calls can be chained in a table row. The reference
    // must not outlive the object: for a temporary, copy the result within the same expression, as
    // RequestPermissionCase does.
    Targets& withRoomId(qint64 value) { return set(&Targets::roomId, value); }
    Targets& withTextMessageId(qint64 value) { return set(&Targets::textMessageId, value); }
    Targets& withAttachmentId(qint64 value) { return set(&Targets::attachmentId, value); }
    Targets& withUserId(qint64 value) { return set(&Targets::userId, value); }
    Targets& withRoomIds(const QList<qint64>& value) { return set(&Targets::roomIds, value); }
    Targets& withAttachmentIds(const QList<qint64>& value) { return set(&Targets::attachmentIds, value); }
    Targets& withFlag(bool value) { return set(&Targets::flag, value); }
    Targets& withIsInDiscussion(bool value) { return set(&Targets::isInDiscussion, value); }
    // An empty optional may be passed too, for a request that names no message type.
    Targets& withTextMessageType(std::optional<TextMessageType> value) { return set(&Targets::textMessageType, value); }
    Targets& withUserStatus(UserStatus value) { return set(&Targets::userStatus, value); }
    Targets& withCarriesAttachments(bool value) { return set(&Targets::carriesAttachments, value); }

private:
    // Field and Value are deduced separately, so a value needs only to be assignable to the field.
    // The pointer is to a member of the base struct, which is the type that &Targets::roomId has
    // for an inherited field.
    template <typename Field, typename Value> Targets& set(Field RequestPermissionTargets::*field, const Value& value)
    {
        this->*field = value;
        return *this;
    }
};

// One row of a request table: the request with its targets, who asks, in which situation
// (a change of the organisation above, or none), and the decision expected.
struct RequestPermissionCase {
    // Takes the base struct by reference and copies it. A Targets object passed here loses
    // nothing, since it adds setters but no data of its own.
    RequestPermissionCase(std::string situationName, const RequestPermissionTargets& requestTargets,
        qint64 requesterUserId, const Permission& expectedPermission,
        std::function<void(PermissionWorldTest&)> setupFunction = {})
        : situation(std::move(situationName))
        , targets(requestTargets)
        , requester(requesterUserId)
        , expected(expectedPermission)
        , setup(std::move(setupFunction))
    {
    }

    // Becomes part of the test name, so it may hold only letters, digits and underscores, and must
    // be unique among the rows of one request type.
    std::string situation;
    RequestPermissionTargets targets;
    qint64 requester;
    Permission expected;
    // Left empty when the row runs in the organisation as SetUp made it.
    std::function<void(PermissionWorldTest&)> setup;
};

// Without this overload GoogleTest would describe a failing row by its raw bytes.
inline void PrintTo(const RequestPermissionCase& row, std::ostream* os)
{
    *os << row.targets.type.name().toStdString() << " " << row.situation;
}

// "Type_Situation", for the test names.
inline std::string requestPermissionCaseName(const ::testing::TestParamInfo<RequestPermissionCase>& info)
{
    // GoogleTest requires parameter names to be unique within a suite, so two rows with the same
    // type and situation cannot stand in one table.
    return info.param.targets.type.name().toStdString() + "_" + info.param.situation;
}

// Runs one row in a fresh organisation.
class RequestPermissionTest : public PermissionWorldTest, public ::testing::WithParamInterface<RequestPermissionCase> {
protected:
    void checkRow()
    {
        const RequestPermissionCase& row = GetParam();
        // Calling an empty std::function would throw, so rows without a setup skip the call. The
        // setup has to come before the question, because rows it puts into the tables are not
        // announced to watchers.
        if (row.setup) {
            row.setup(*this);
        }
        const std::optional<Permission> permission = requestPermission(row.targets, row.requester, engine());
        // Must be an ASSERT: it leaves the function, and the next line would otherwise read an
        // empty optional. No value means that no watcher handles the type, which is not the same
        // as a denial.
        ASSERT_TRUE(permission.has_value()) << "no watcher answers " << row.targets.type.name().toStdString();
        // Compares the reason text as well as the flag, so a denial for the wrong reason fails.
        EXPECT_EQ(*permission, row.expected);
    }
};

// The request types a table of situations must cover: each type named by the watchers'
// request lists once, each row's type among them.
inline void expectCasesCoverTypes(const QList<RequestPermissionCase>& rows, const QList<NetworkMessageType>& types)
{
    // Holds one entry per row, so a type with several situations appears several times, which does
    // no harm to the lookup below.
    QList<qint16> covered;
    for (const RequestPermissionCase& row : rows) {
        // Checks the opposite direction to the loop below: a row must not test a type outside the
        // given group. These checks do not stop the function, so one run reports each mismatch.
        EXPECT_TRUE(types.contains(row.targets.type))
            << row.targets.type.name().toStdString() << " is answered by another group of watchers";
        covered.append(row.targets.type.value());
    }
    for (const NetworkMessageType& type : types) {
        EXPECT_TRUE(covered.contains(type.value())) << "no situation for " << type.name().toStdString();
    }
}

inline Permission grantedPermission()
{
    return Permission(true);
}

// Called without a text, this equals a default Permission, a denial with no reason. A given text
// must match the watcher's reason exactly, including a missing full stop, since toString adds one
// only for display.
inline Permission deniedPermission(const QString& text = QString())
{
    return Permission(false, text);
}
