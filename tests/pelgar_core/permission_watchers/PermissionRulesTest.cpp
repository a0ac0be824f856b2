/*
 * Checks the wording and equality of permission answers, the merging of layered room and global
 * permissions into an effective set, and the bookkeeping of the watcher base class. The merge
 * tests write users, rooms and memberships into the fixture's tables, set the basic permissions
 * through the engine, and compare the positions that come out Denied. The watcher tests use two
 * small subclasses, one with an answer the test can change and one without a rule, to show when an
 * answer is computed again and when a change is signalled.
 */
#include "EngineErrors.h"
#include "LogCapture.h"
#include "PermissionUtil.h"
#include "PermissionWatcher.h"
#include "PermissionWorldFixture.h"

#include <QStringList>

namespace {

constexpr PermissionState::Value kG = PermissionState::Granted;
constexpr PermissionState::Value kD = PermissionState::Denied;
constexpr PermissionState::Value kI = PermissionState::Inherited;

// The positions whose state is Denied, for short expectations.
QList<int> deniedRoomFlags(const RoomPermissions& permissions)
{
    // The order must match PermissionWorldRoomFlag, because a state's index plus one is reported
    // as its flag. Swapping two getters here would make a failing test name the wrong permission,
    // or let a wrong one pass.
    const QList<PermissionState> states { permissions.canSendTextMessagesInMainThread(),
        permissions.canSendTextMessagesInDiscussion(), permissions.canEditOrDeleteOwnTextMessagesInMainThread(),
        permissions.canEditOrDeleteOwnTextMessagesInDiscussion(),
        permissions.canAttachOrDeleteFilesInOwnTextMessagesInMainThread(),
        permissions.canAttachOrDeleteFilesInOwnTextMessagesInDiscussion(),
        permissions.canSendFilesIntoRoomInMainThread(), permissions.canSendFilesIntoRoomInDiscussion(),
        permissions.canReactToTextMessagesWithEmojiInMainThread(),
        permissions.canReactToTextMessagesWithEmojiInDiscussion(), permissions.canChangePropertiesOfUnrelatedIssues(),
        permissions.canRecordMeetings(), permissions.canUseIntercom(), permissions.canIntercomListen(),
        permissions.canIntercomTalk(), permissions.canIntercomWatchVideo(), permissions.canIntercomStreamVideo(),
        permissions.canShareScreen(), permissions.canSendNudge(), permissions.uiCanSeeWhoReadTextMessageInMainThread(),
        permissions.uiCanSeeWhoReadTextMessageInDiscussion(), permissions.uiCanSeeRoomSidebar(),
        permissions.canCreateIssues(), permissions.canCreateMeetings() };
    QList<int> denied;
    for (qsizetype i = 0; i < states.size(); ++i) {
        // Effective permissions must be fully decided, so a leftover Inherited fails the test
        // here. It is not added to the list, and without this check it would look like Granted to
        // the caller.
        EXPECT_NE(states.at(i), PermissionState::Inherited) << "position " << i + 1;
        if (states.at(i) == PermissionState::Denied) {
            denied.append(int(i + 1));
        }
    }
    return denied;
}

// A reason is shown for a denial only, and a granted answer drops it. The full stop is added when
// the reason lacks one and not doubled when it is there, as the last two cases show.
TEST(PermissionTest, TextForm)
{
    EXPECT_EQ(Permission(true).toString(), "Permission granted.");
    EXPECT_EQ(Permission(true, "ignored").toString(), "Permission granted.");
    EXPECT_EQ(Permission(false).toString(), "Permission denied.");
    EXPECT_EQ(Permission(false, "Admin rights required").toString(), "Permission denied: Admin rights required.");
    EXPECT_EQ(
        Permission(false, "UserStatus must be active.").toString(), "Permission denied: UserStatus must be active.");
}

// The comparison is exact, upper and lower case included. Watchers depend on this, since a changed
// text alone counts as a new answer. The last line fixes the default: a denial without text, which
// other tests write as Permission().
TEST(PermissionTest, EqualWhenFlagAndTextAreEqual)
{
    EXPECT_EQ(Permission(false, "a"), Permission(false, "a"));
    EXPECT_NE(Permission(false, "a"), Permission(false, "A"));
    EXPECT_NE(Permission(false), Permission(true));
    EXPECT_EQ(Permission(), Permission(false, QString()));
}

// One row: the states that differ from an otherwise granted set, and the positions expected to be
// Denied after resolving, in ascending order. The order matters because the lists are compared
// element by element.
struct DependentDenialCase {
    PermissionWorldStates input;
    QList<int> denied;
};

TEST(PermissionUtilTest, DependentDenialsInTheirOrder)
{
    // Denials run from a permission to those that depend on it, not back. Denying kSendMain (1)
    // also denies 3, 5, 7, 23 and 24, while denying kEditMain (3) takes only kAttachMain (5) with
    // it and leaves 1 granted. An Inherited that reaches this step counts as Denied, as the
    // kSendNudge and kSendDiscussion rows show.
    const QList<DependentDenialCase> cases {
        { {}, {} },
        { { { kSendNudge, kI } }, { kSendNudge } },
        { { { kSendMain, kD } }, { kSendMain, kEditMain, kAttachMain, kFilesMain, kCreateIssues, kCreateMeetings } },
        { { { kEditMain, kD } }, { kEditMain, kAttachMain } },
        { { { kSendDiscussion, kI } }, { kSendDiscussion, kEditDiscussion, kAttachDiscussion, kFilesDiscussion } },
        { { { kEditDiscussion, kD } }, { kEditDiscussion, kAttachDiscussion } },
        { { { kUseIntercom, kD } },
            { kRecordMeetings, kUseIntercom, kIntercomListen, kIntercomTalk, kIntercomWatchVideo,
                kIntercomStreamVideo } },
        { { { kIntercomListen, kD }, { kCreateIssues, kD } }, { kIntercomListen, kCreateIssues } },
    };
    for (const DependentDenialCase& c : cases) {
        // The unlisted flags are filled with Granted, so each denial in the result comes from the
        // row itself or from a dependency. The input is printed on failure because the rows carry
        // no names.
        EXPECT_EQ(deniedRoomFlags(PermissionUtil::resolveRoomPermissions(roomPermissionsWith(c.input, kG))), c.denied)
            << roomPermissionsWith(c.input, kG).toString().toStdString();
    }
    // With no layer left to inherit from, a default record resolves to a denial of everything.
    EXPECT_EQ(PermissionUtil::resolveRoomPermissions(RoomPermissions()), RoomPermissions::allDenied());
}

class EffectivePermissionsTest : public PermissionWorldTest { };

// A basic Denied is final. Otherwise the personal state decides, then the room's specific state if
// the personal one is Inherited, and last the basic one. So Granted, Denied, Granted gives
// Granted, because the personal state beats the room's, but Denied, Granted, Granted stays Denied.
struct MergeCase {
    PermissionState::Value basic;
    PermissionState::Value specific;
    PermissionState::Value personal;
    PermissionState::Value expected;
};

// One flag without dependents, through the three layers of a public room.
TEST_F(EffectivePermissionsTest, PublicRoomLayers)
{
    const QList<MergeCase> cases {
        { kG, kI, kI, kG },
        { kG, kG, kG, kG },
        { kG, kI, kG, kG },
        { kG, kD, kI, kD },
        { kG, kD, kG, kG },
        { kG, kI, kD, kD },
        { kG, kD, kD, kD },
        { kD, kI, kI, kD },
        { kD, kG, kI, kD },
        { kD, kG, kG, kD },
        { kD, kI, kG, kD },
        { kD, kD, kG, kD },
    };
    for (const MergeCase& c : cases) {
        // Each pass replaces the basic set, the room row and the membership row of the pass
        // before, so the rows of the table do not influence each other.
        setBasicPublic({ { kSendNudge, c.basic } });
        putRoom(kPublic, RoomType::Public,
            RoomProperties(roomPermissionsWith({ { kSendNudge, c.specific } }), false, false, true));
        putMember(kMember, kPublic, false, roomPermissionsWith({ { kSendNudge, c.personal } }));
        const RoomPermissions effective = PermissionUtil::effectiveRoomPermissions(kMember, kPublic, engine());
        EXPECT_EQ(effective.canSendNudge(), PermissionState(c.expected))
            << "basic " << int(c.basic) << " specific " << int(c.specific) << " personal " << int(c.personal);
        // kSendNudge has no dependents, so a denial must show up as exactly one position. A larger
        // count would mean that the merge touched other flags.
        EXPECT_EQ(deniedRoomFlags(effective).size(), c.expected == kD ? 1 : 0);
    }
}

TEST_F(EffectivePermissionsTest, ModeratorGetsTheBasicPublicPermissionsAlone)
{
    // The three layers disagree on purpose. The room denies kSendMain and the membership denies
    // kSendNudge, yet neither appears in the result. The personal grant of kShareScreen does not
    // lift the basic denial either.
    setBasicPublic({ { kShareScreen, kD } });
    putRoom(kPublic, RoomType::Public, RoomProperties(roomPermissionsWith({ { kSendMain, kD } }), false, false, true));
    putMember(kModerator, kPublic, true, roomPermissionsWith({ { kSendNudge, kD }, { kShareScreen, kG } }));
    EXPECT_EQ(deniedRoomFlags(PermissionUtil::effectiveRoomPermissions(kModerator, kPublic, engine())),
        QList<int>({ kShareScreen }));
}

TEST_F(EffectivePermissionsTest, PrivateRoomUsesTheBasicPrivatePermissionsAlone)
{
    setBasicPrivate({ { kSendNudge, kD } });
    // The room row denies everything and the membership denies kShareScreen, so if either layer
    // were read, more than kSendNudge would be denied. The personal grant of kSendNudge must have
    // no effect as well.
    putRoom(kPrivate, RoomType::Private, RoomProperties(roomPermissionsWith({}, kD), false, false, true));
    putMember(kMember, kPrivate, false, roomPermissionsWith({ { kShareScreen, kD }, { kSendNudge, kG } }));
    EXPECT_EQ(deniedRoomFlags(PermissionUtil::effectiveRoomPermissions(kMember, kPrivate, engine())),
        QList<int>({ kSendNudge }));
}

TEST_F(EffectivePermissionsTest, AdministratorsAreMembersWithEveryRight)
{
    setBasicPublic({ { kSendMain, kD } });
    // The basic denial of kSendMain does not reach an active administrator, but membership is
    // still needed: the same user gets nothing in kOtherPublic, where he has no relation.
    EXPECT_EQ(PermissionUtil::effectiveRoomPermissions(kAdmin, kPublic, engine()), RoomPermissions::allGranted());
    EXPECT_EQ(PermissionUtil::effectiveRoomPermissions(kAdmin, kOtherPublic, engine()), RoomPermissions::allDenied());
    // A suspended administrator is an ordinary member.
    EXPECT_EQ(deniedRoomFlags(PermissionUtil::effectiveRoomPermissions(kSuspendedAdmin, kPublic, engine())),
        QList<int>({ kSendMain, kEditMain, kAttachMain, kFilesMain, kCreateIssues, kCreateMeetings }));
    // A user outside the room and a user who does not exist both end with a full denial, not with
    // the basic permissions.
    EXPECT_EQ(PermissionUtil::effectiveRoomPermissions(kOutsider, kPublic, engine()), RoomPermissions::allDenied());
    EXPECT_EQ(PermissionUtil::effectiveRoomPermissions(kMissingUser, kPublic, engine()), RoomPermissions::allDenied());
}

TEST_F(EffectivePermissionsTest, GlobalPermissions)
{
    EXPECT_EQ(PermissionUtil::effectiveGlobalPermissions(kMissingUser, engine()), GlobalPermissions::allDenied());
    EXPECT_EQ(PermissionUtil::effectiveGlobalPermissions(kMember, engine()), GlobalPermissions::allGranted());

    // Personal states override the basic ones both ways; a stored basic Inherited reads as
    // Granted through the server property engine.
    m_engine->serverPropertyEngine()->setBasicGlobalPermissions(
        globalPermissionsWith({ { kSeeTaskBoard, kI }, { kCreatePublicRoom, kD } }, kG));
    // The personal grant of kCreatePublicRoom lifts the basic denial here. This differs from the
    // room merge, where a basic Denied cannot be lifted.
    putUser(kMember, UserStatus::Active, false,
        globalPermissionsWith({ { kCreatePublicRoom, kG }, { kCreatePrivateRoom, kD } }));
    EXPECT_EQ(PermissionUtil::effectiveGlobalPermissions(kMember, engine()),
        globalPermissionsWith({ { kCreatePrivateRoom, kD } }, kG));

    // Who may not change his password may not renew his web API token either.
    putUser(kMember, UserStatus::Active, false,
        globalPermissionsWith({ { kChangePassword, kD }, { kRenewWebApiAccessToken, kG } }));
    // kCreatePublicRoom is denied again because the second putUser replaced the whole personal
    // record, the earlier grant included, so the basic denial shows through. The personal grant of
    // kRenewWebApiAccessToken loses against the denied kChangePassword.
    EXPECT_EQ(PermissionUtil::effectiveGlobalPermissions(kMember, engine()),
        globalPermissionsWith(
            { { kCreatePublicRoom, kD }, { kChangePassword, kD }, { kRenewWebApiAccessToken, kD } }, kG));
    // Administrators get no exception here.
    EXPECT_EQ(PermissionUtil::effectiveGlobalPermissions(kAdmin, engine()).canCreatePublicRoom(), PermissionState(kD));
}

// A watcher whose answer the test sets, to follow the base class's bookkeeping.
class ScriptedPermissionWatcher : public PermissionWatcher {
public:
    // The answer is held by pointer and not owned, so the Permission must outlive the watcher and
    // its clones. A test changes the answer by assigning to that variable.
    ScriptedPermissionWatcher(qint64 requesterUserId, Engine* engine, Permission* answer)
        : PermissionWatcher(requesterUserId, engine, nullptr)
        , m_answer(answer)
    {
        // The first answer has to be fetched from this constructor: while the base constructor
        // runs, a virtual call does not reach the override below, and m_answer is not set yet.
        refresh();
    }
    PermissionWatcher* clone(QObject* parent) const override
    {
        // The copy points to the same answer variable, so a later assignment reaches the original
        // and the clone alike.
        auto* copy = new ScriptedPermissionWatcher(requesterUserId(), engine(), m_answer);
        copy->setParent(parent);
        return copy;
    }
    Permission determinePermission() const override { return *m_answer; }

private:
    Permission* m_answer;
};

// A watcher that forgot its rule.
class RulelessPermissionWatcher : public PermissionWatcher {
public:
    RulelessPermissionWatcher(qint64 requesterUserId, Engine* engine)
        : PermissionWatcher(requesterUserId, engine, nullptr)
    {
        // Runs the base class's determinePermission, as this class has no override. That is what
        // logs the critical message the test looks for.
        refresh();
    }
    PermissionWatcher* clone(QObject* /*parent*/) const override { return nullptr; }
};

class PermissionWatcherBaseTest : public PermissionWorldTest { };

TEST_F(PermissionWatcherBaseTest, SignalsOnlyChangedAnswersAfterEngineEvents)
{
    Permission answer(false, "first");
    ScriptedPermissionWatcher watcher(kMember, engine(), &answer);
    EXPECT_EQ(watcher.permission(), Permission(false, "first"));
    int changes = 0;
    // Connected after construction, so the first answer is not counted as a change.
    QObject::connect(&watcher, &PermissionWatcher::changed, [&changes] { ++changes; });

    // The answer variable is untouched, so the stored answer stays equal and the count stays 0.
    setBasicGlobal({});
    EXPECT_EQ(changes, 0);
    // The reason text alone is a change.
    answer = Permission(false, "second");
    // The watcher returns its stored answer. The new text becomes visible with the next engine
    // event, which the following line causes.
    EXPECT_EQ(watcher.permission(), Permission(false, "first"));
    setBasicGlobal({ { kCreatePublicRoom, kD } });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(watcher.permission(), Permission(false, "second"));
    answer = Permission(true);
    // The answer is already a grant at this point, but the watcher does not learn of it until
    // setBasicPrivate goes through the engine and raises the count to 2.
    addUser(50);
    EXPECT_EQ(changes, 1) << "rows written behind the engine's back announce nothing";
    setBasicPrivate({ { kSendNudge, kD } });
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(watcher.permission().isGranted());
}

TEST_F(PermissionWatcherBaseTest, MissingRuleDeniesAndSaysSo)
{
    // The capture has to exist before the watcher, because the message is logged during
    // construction.
    LogCapture log;
    const RulelessPermissionWatcher watcher(kAdmin, engine());
    // The requester is an active administrator, so the denial comes from the missing rule and not
    // from missing rights.
    EXPECT_EQ(watcher.permission(), Permission());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList({ "Implement me in subclass" }));
}

TEST_F(PermissionWatcherBaseTest, SharedTests)
{
    Permission answer;
    LogCapture log;
    // These checks read the requester's data and do not depend on the scripted answer, which stays
    // a default denial throughout. Being an administrator is not enough: the status must be active
    // too.
    EXPECT_TRUE(ScriptedPermissionWatcher(kAdmin, engine(), &answer).isRequesterActiveAdmin());
    EXPECT_FALSE(ScriptedPermissionWatcher(kSuspendedAdmin, engine(), &answer).isRequesterActiveAdmin());
    EXPECT_FALSE(ScriptedPermissionWatcher(kMissingUser, engine(), &answer).isRequesterActiveAdmin());
    EXPECT_FALSE(ScriptedPermissionWatcher(kMember, engine(), &answer).isActiveAdmin(User()));

    EXPECT_TRUE(ScriptedPermissionWatcher(kModerator, engine(), &answer).isRoomModerator(kPublic));
    EXPECT_FALSE(ScriptedPermissionWatcher(kMember, engine(), &answer).isRoomModerator(kPublic));
    // Placed before the outsider's check on purpose. It shows that the lookups so far, the one for
    // a missing user included, logged nothing critical.
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty());
    EXPECT_FALSE(ScriptedPermissionWatcher(kOutsider, engine(), &answer).isRoomModerator(kPublic));
    // Asking for the moderator of a room without being a member gives false and also logs the
    // missing relation, exactly once.
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList({ EngineErrors::userToRoomRelationNotFound(kOutsider, kPublic) }));
}

} // namespace
