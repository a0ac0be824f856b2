// Remote-control grants of one shared screen: who is told of each grant and withdrawal, the
// replay at login, and the test that lets remote input through.
#include "ClientInbox.h"
#include "ServerTestFixture.h"

#include "ArgList.h"
#include "RemoteControlAccessKeeper.h"
#include "RemoteControlEnabledEvent.h"
#include "RemoteUserInputEvent.h"
#include "RoomPermissions.h"
#include "ServerPropertyEngine.h"
#include "TestPrinters.h"

#include <QMap>

#include <functional>
#include <optional>
#include <ostream>
#include <utility>

namespace remote_control_access_keeper_test {

using namespace server_test;
using client_server_protocol::RemoteControlEnabledEvent;
using client_server_protocol::RemoteUserInputEvent;

// The allower is the user who shares the screen. Her id comes first in every expected text that
// begins with "1:", and her session's keeper is the one that keeper() returns.
constexpr qint64 kAllower = 1;
constexpr qint64 kRoom = 5;
constexpr qint64 kOtherRoom = 6;
// Users 7 and 9 get most of the grants, while 11 often stays outside as the one who must hear
// nothing. The expected maps name exactly these ids, so another controller here needs an entry in
// each of them.
const QList<qint64> kControllers { 7, 9, 11 };

// Logs in one client for the allower and one for each controller. Tests change grants directly on
// the keeper and then read what arrived at the clients, so they check the events sent as well as
// the rights kept.
class RemoteControlTest : public InboxTest {
protected:
    void SetUp() override
    {
        InboxTest::SetUp();
        addUser(kAllower);
        for (const qint64 userId : kControllers) {
            addUser(userId);
        }
        // The users are added before this turn ends and the server starts, so the logins below
        // find them.
        endTurn();
        startServer();
        m_allower = &logIn(kAllower);
        for (const qint64 userId : kControllers) {
            m_controllers.insert(userId, &logIn(userId));
        }
        // The replay of grants follows a login with a delay, so the logins are settled here and
        // cannot mix their work into what a test observes.
        settleMainThread();
    }

    // Looked up afresh on each call through the allower's session. It must not be used once that
    // session is deleted, since the keeper goes with it.
    RemoteControlAccessKeeper* keeper() { return sessionOf(*m_allower)->remoteControlAccessKeeper(); }

    // Each event as "allower:room:{ids}".
    static QStringList grantsReceived(Client& client)
    {
        QStringList texts;
        // The events are taken out of the client's inbox, so a second call shows only what came
        // after the first. Tests use this to throw away the events of their own preparation.
        for (const RemoteControlEnabledEvent& event : takeReceived<RemoteControlEnabledEvent>(client)) {
            QStringList ids;
            for (const qint64 id : event.enabledUserIds()) {
                ids.append(QString::number(id));
            }
            // A grant of room 5 to users 7 and 9 becomes "1:5:{7,9}", and a withdrawal, which
            // carries an empty list, becomes "1:5:{}". The ids keep the order in which the event
            // lists them.
            texts.append(
                QStringLiteral("%1:%2:{%3}").arg(event.allowerUserId()).arg(event.roomId()).arg(ids.join(',')));
        }
        return texts;
    }

    // What every controller received since the previous look, by user id.
    QMap<qint64, QStringList> grantsReceivedByControllers()
    {
        QMap<qint64, QStringList> received;
        // Every controller gets a key even if nothing came, so comparing the whole map also
        // catches an event sent to somebody who should not have heard it.
        for (auto it = m_controllers.cbegin(); it != m_controllers.cend(); ++it) {
            received.insert(it.key(), grantsReceived(*it.value()));
        }
        return received;
    }

    Client* m_allower = nullptr;
    // Holds the clients of the first logins. A later logIn() of the same user does not replace its
    // entry, so the older session can still be watched beside the new one.
    QMap<qint64, Client*> m_controllers;
};

struct GrantCase {
    const char* name;
    // Without a value the keeper has never been given a set for the room, which is a different
    // start from having been given an empty one.
    std::optional<FlatSet<qint64>> before;
    FlatSet<qint64> after;
    QMap<qint64, QStringList> received;
};

// GoogleTest finds this by the argument's type and prints the case's name in place of its raw
// bytes.
void PrintTo(const GrantCase& test, std::ostream* os)
{
    *os << test.name;
}

// Three keys with empty lists, not an empty map, because that is what
// grantsReceivedByControllers() returns when nobody heard anything. It stands before the table
// that copies it, since objects of one file are initialized in order of definition.
const QMap<qint64, QStringList> kNothing { { 7, {} }, { 9, {} }, { 11, {} } };

// A case traced: from {7,9} to {9,11}, user 7 is removed and gets the empty list, while 9, who
// stays, and 11, who is new, both get the whole new set. The first case passes { 9, 7 } and
// expects {7,9}, so the order of the ids does not depend on the caller.
const GrantCase kGrantCases[] = {
    { "AGrantReachesEveryGrantedUser", std::nullopt, { 9, 7 },
        { { 7, { "1:5:{7,9}" } }, { 9, { "1:5:{7,9}" } }, { 11, {} } } },
    { "AChangeTellsTheNewSetAndWithdrawsTheRemoved", FlatSet<qint64> { 7, 9 }, { 9, 11 },
        { { 7, { "1:5:{}" } }, { 9, { "1:5:{9,11}" } }, { 11, { "1:5:{9,11}" } } } },
    { "AGrowingSetWithdrawsNobody", FlatSet<qint64> { 7 }, { 7, 9 },
        { { 7, { "1:5:{7,9}" } }, { 9, { "1:5:{7,9}" } }, { 11, {} } } },
    { "TheSameSetAgainSendsNothing", FlatSet<qint64> { 7, 9 }, { 7, 9 }, kNothing },
    { "AnEmptySetWithoutGrantsSendsNothing", std::nullopt, {}, kNothing },
    { "AnEmptySetWithdrawsFromEveryGrantedUser", FlatSet<qint64> { 7, 9 }, {},
        { { 7, { "1:5:{}" } }, { 9, { "1:5:{}" } }, { 11, {} } } },
};

class GrantTableTest : public RemoteControlTest, public testing::WithParamInterface<GrantCase> { };

TEST_P(GrantTableTest, GrantedAndRemovedUsersAreTold)
{
    const GrantCase& test = GetParam();
    if (test.before) {
        keeper()->setRemoteControlEnabled(kRoom, *test.before);
        // Drops the events of the earlier grant, so that the comparison below sees only the effect
        // of the change.
        grantsReceivedByControllers();
    }
    keeper()->setRemoteControlEnabled(kRoom, test.after);
    EXPECT_EQ(grantsReceivedByControllers(), test.received);
    for (const qint64 userId : kControllers) {
        EXPECT_EQ(keeper()->isRemoteControlAllowed(userId, kRoom), test.after.contains(userId)) << userId;
        // The same users are asked about a room without grants, so a keeper that ignored the room
        // would fail here.
        EXPECT_FALSE(keeper()->isRemoteControlAllowed(userId, kOtherRoom)) << userId;
    }
    // The allower's inbox is not emptied in between, so this covers the earlier grant as well as
    // the change.
    EXPECT_TRUE(grantsReceived(*m_allower).isEmpty());
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Table, GrantTableTest, testing::ValuesIn(kGrantCases),
    [](const testing::TestParamInfo<GrantCase>& param) { return std::string(param.param.name); });

TEST_F(RemoteControlTest, TheEndOfAScreenShareWithdrawsItsRoomOnly)
{
    keeper()->setRemoteControlEnabled(kRoom, { 7, 9 });
    keeper()->setRemoteControlEnabled(kOtherRoom, { 7 });
    grantsReceivedByControllers();

    keeper()->onScreenSharingFinished(kRoom);
    // User 7 is told only of room 5, although the same keeper also grants him room 6.
    EXPECT_EQ(grantsReceivedByControllers(),
        (QMap<qint64, QStringList> { { 7, { "1:5:{}" } }, { 9, { "1:5:{}" } }, { 11, {} } }));
    EXPECT_FALSE(keeper()->isRemoteControlAllowed(7, kRoom));
    EXPECT_TRUE(keeper()->isRemoteControlAllowed(7, kOtherRoom));
    // A second end of the same share finds no grant left, so nobody is told again.
    keeper()->onScreenSharingFinished(kRoom);
    EXPECT_EQ(grantsReceivedByControllers(), kNothing);
}

// Only the right to share the screen changes, for all public rooms at once: every grant of the
// sharer's ends, and a login is told of none.
TEST_F(RemoteControlTest, GrantsEndWithTheSharersRightToShareHerScreen)
{
    const PermissionState g = PermissionState::Granted;
    // The arguments go by position, and the single Denied must stay at the place of screen
    // sharing. A permission added before it would shift it onto another right.
    const RoomPermissions withoutScreenSharing(
        g, g, g, g, g, g, g, g, g, g, g, g, g, g, g, g, g, PermissionState::Denied, g, g, g, g, g, g);
    m_engine->serverPropertyEngine()->setBasicPublicRoomPermissions(RoomPermissions::allGranted());
    addRoom(kRoom, { kAllower, 7, 9, 11 });
    addRoom(kOtherRoom, { kAllower, 7 });
    keeper()->setRemoteControlEnabled(kRoom, { 7, 9 });
    keeper()->setRemoteControlEnabled(kOtherRoom, { 7 });
    grantsReceivedByControllers();

    m_engine->serverPropertyEngine()->setBasicPublicRoomPermissions(withoutScreenSharing);
    // One withdrawal comes for each room and granted user: 7 held both rooms and hears twice, 9
    // held only room 5, and 11 held none.
    EXPECT_EQ(grantsReceivedByControllers(),
        (QMap<qint64, QStringList> { { 7, { "1:5:{}", "1:6:{}" } }, { 9, { "1:5:{}" } }, { 11, {} } }));
    EXPECT_FALSE(keeper()->isRemoteControlAllowed(7, kRoom));
    EXPECT_FALSE(keeper()->isRemoteControlAllowed(7, kOtherRoom));
    EXPECT_TRUE(grantsReceived(logIn(7)).isEmpty());
}

// A change of the room that leaves its members in it withdraws nothing. Members removed in one
// turn lose their grant at once, and everyone concerned is told once: the removed an empty list,
// the others the grant as the turn left it.
TEST_F(RemoteControlTest, MembersRemovedInOneTurnAreToldOnceAndTheOthersKeepTheirGrants)
{
    m_engine->serverPropertyEngine()->setBasicPublicRoomPermissions(RoomPermissions::allGranted());
    addRoom(kRoom, { kAllower, 7, 9, 11 });
    addRoom(kOtherRoom, { kAllower, 7 });
    keeper()->setRemoteControlEnabled(kRoom, { 7, 9, 11 });
    keeper()->setRemoteControlEnabled(kOtherRoom, { 7 });
    grantsReceivedByControllers();

    RoomEngine* rooms = m_engine->roomEngine();
    // An update that changes only the name must not be taken for a change of members.
    rooms->updateRoom(rooms->roomByRoomId(kRoom).withRoomName(QStringLiteral("renamed")));
    EXPECT_EQ(grantsReceivedByControllers(), kNothing);

    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(7, kRoom);
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(9, kRoom);
    // The rights are asked before any event is looked at, since remote input must stop at once
    // even though the telling waits for the end of the turn.
    EXPECT_FALSE(keeper()->isRemoteControlAllowed(7, kRoom));
    EXPECT_FALSE(keeper()->isRemoteControlAllowed(9, kRoom));
    EXPECT_TRUE(keeper()->isRemoteControlAllowed(11, kRoom));
    EXPECT_TRUE(keeper()->isRemoteControlAllowed(7, kOtherRoom));
    // User 11 gets {11} once and never the passing {9,11} left by the first removal. User 7 hears
    // nothing of room 6, where he is still a member.
    EXPECT_EQ(grantsReceivedByControllers(),
        (QMap<qint64, QStringList> { { 7, { "1:5:{}" } }, { 9, { "1:5:{}" } }, { 11, { "1:5:{11}" } } }));
}

TEST_F(RemoteControlTest, TheAllowersLogoutWithdrawsEveryRoomInAscendingOrder)
{
    // Room 6 is granted before room 5, so the ascending order expected below cannot come from the
    // order of the grants.
    keeper()->setRemoteControlEnabled(kOtherRoom, { 7 });
    keeper()->setRemoteControlEnabled(kRoom, { 7, 9 });
    grantsReceivedByControllers();

    // The keeper ends with its session and withdraws what it still grants. From here on keeper()
    // has no session to ask.
    delete sessionOf(*m_allower);
    EXPECT_EQ(grantsReceivedByControllers(),
        (QMap<qint64, QStringList> { { 7, { "1:5:{}", "1:6:{}" } }, { 9, { "1:5:{}" } }, { 11, {} } }));
}

TEST_F(RemoteControlTest, AGrantedUsersNewLoginLearnsTheGrantsThatStillHold)
{
    keeper()->setRemoteControlEnabled(kRoom, { 7, 9 });
    keeper()->setRemoteControlEnabled(kOtherRoom, { 9 });
    grantsReceivedByControllers();

    Client& again = logIn(9, ClientType::Android, QStringLiteral("device"));
    // The replay carries the whole set of each room and not only the user's own id, so the new
    // client also learns that 7 may control room 5.
    const QStringList current { "1:5:{7,9}", "1:6:{9}" };
    EXPECT_EQ(grantsReceived(again), current);
    // Every session of the user hears it; nobody else does.
    EXPECT_EQ(grantsReceivedByControllers(), (QMap<qint64, QStringList> { { 7, {} }, { 9, current }, { 11, {} } }));

    Client& ungranted = logIn(11);
    EXPECT_TRUE(grantsReceived(ungranted).isEmpty());
    EXPECT_EQ(grantsReceivedByControllers(), kNothing);
}

TEST_F(RemoteControlTest, ALoginLearnsTheGrantsOfEveryAllowerInTheOrderTheirSessionsWereMade)
{
    // User 7 shares a screen too; its session was made after the allower's.
    sessionOf(*m_controllers[7])->remoteControlAccessKeeper()->setRemoteControlEnabled(kOtherRoom, { 9 });
    // The allower grants after user 7 did, yet her event is expected first, because the order
    // follows the sessions and not the grants.
    keeper()->setRemoteControlEnabled(kRoom, { 9 });
    grantsReceivedByControllers();

    Client& again = logIn(9);
    EXPECT_EQ(grantsReceived(again), (QStringList { "1:5:{9}", "7:6:{9}" }));
}

// A login replays only the grants that still hold, however they ended (the allower's own
// end last: its keeper goes with it).
TEST_F(RemoteControlTest, AGrantThatEndedIsNotReplayed)
{
    // The row that deletes the allower's session has to stay last, because each round begins with
    // a call of keeper().
    const std::pair<const char*, std::function<void()>> endings[] = {
        { "withdrawn", [this] { keeper()->setRemoteControlEnabled(kRoom, {}); } },
        { "narrowed", [this] { keeper()->setRemoteControlEnabled(kRoom, { 7 }); } },
        { "screen share finished", [this] { keeper()->onScreenSharingFinished(kRoom); } },
        { "allower gone", [this] { delete sessionOf(*m_allower); } },
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        // Grants both users anew, replacing whatever the previous ending left, such as the {7} of
        // the narrowed set.
        keeper()->setRemoteControlEnabled(kRoom, { 9, 11 });
        end();
        grantsReceivedByControllers();
        EXPECT_TRUE(grantsReceived(logIn(9)).isEmpty());
        EXPECT_TRUE(grantsReceived(logIn(11)).isEmpty());
    }
}

TEST_F(RemoteControlTest, ASessionGoneBeforeTheReplayRunsGetsNothing)
{
    keeper()->setRemoteControlEnabled(kRoom, { 9 });
    grantsReceivedByControllers();
    // The session is deleted before the event loop can run its replay. The user's older client
    // must hear nothing either, which the whole map checks.
    delete createSession(9);
    EXPECT_EQ(grantsReceivedByControllers(), kNothing);
}

// Remote input from the sending session's user, as the relay would pass it to the keeper of
// the controlled user's session.
struct InputCase {
    const char* name;
    // The user whose session sends the input. The event names its own master user, and the two can
    // differ.
    qint64 senderUserId;
    qint64 roomId;
    qint64 masterUserId;
    qint64 slaveUserId;
    bool isAllowed;
};

void PrintTo(const InputCase& test, std::ostream* os)
{
    *os << test.name;
}

// Each refused row breaks one condition of the first row: the sender is not the named master, the
// master holds no grant, the room has none, or the input is meant for a user other than the
// keeper's.
const InputCase kInputCases[] = {
    { "TheGrantedControllerItself", 7, kRoom, 7, kAllower, true },
    { "AnotherUserNamingTheGrantedController", 11, kRoom, 7, kAllower, false },
    { "AGrantedUserNamingAnotherAsController", 7, kRoom, 11, kAllower, false },
    { "AnUngrantedController", 11, kRoom, 11, kAllower, false },
    { "TheGrantedControllerInAnotherRoom", 7, kOtherRoom, 7, kAllower, false },
    { "InputMeantForAnotherUser", 7, kRoom, 7, 9, false },
};

class RemoteInputTest : public RemoteControlTest, public testing::WithParamInterface<InputCase> { };

TEST_P(RemoteInputTest, OnlyTheGrantedMasterUserMayControl)
{
    const InputCase& test = GetParam();
    keeper()->setRemoteControlEnabled(kRoom, { 7, 9 });
    ArgList args;
    // The order of the arguments is the one in which fromArgs() reads them: room, master, slave,
    // then the input itself.
    args.appendInt64(test.roomId);
    args.appendInt64(test.masterUserId);
    args.appendInt64(test.slaveUserId);
    args.appendByteArray(QByteArray("click"));
    const RemoteUserInputEvent input = RemoteUserInputEvent::fromArgs(args);
    // Stops here if the arguments do not make an event, because a refusal of a null event would
    // prove nothing about the grants.
    ASSERT_FALSE(input.isNull());
    EXPECT_EQ(keeper()->isRemoteUserInputAllowed(test.senderUserId, input), test.isAllowed);
}

INSTANTIATE_TEST_SUITE_P(Table, RemoteInputTest, testing::ValuesIn(kInputCases),
    [](const testing::TestParamInfo<InputCase>& param) { return std::string(param.param.name); });

} // namespace remote_control_access_keeper_test
