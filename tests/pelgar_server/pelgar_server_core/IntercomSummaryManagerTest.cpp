// The merged intercom summary of a user, and its announcement to the roommates whenever one
// session's summary changes or a session ends.
#include "ClientInbox.h"
#include "ServerTestFixture.h"

#include "IntercomSummaryManager.h"
#include "TestPrinters.h"
#include "UserIntercomSummaryUpdatedEvent.h"

#include <ostream>

// Checks how the summaries set on separate sessions combine into one per user, and which clients
// are told of the result. The fixture puts two users in one room and leaves a third outside; the
// tests then set summaries on sessions, end sessions or cut a membership. They read the outcome
// from the manager directly or from the events taken from each logged-in client. Sets builds the
// inputs and the expected values alike.
inline void PrintTo(const UserIntercomSummary& summary, std::ostream* os)
{
    *os << summary.toString().toStdString();
}

namespace intercom_summary_manager_test {

using namespace server_test;
using client_server_protocol::UserIntercomSummaryUpdatedEvent;

constexpr qint64 kSubject = 2;
constexpr qint64 kRoommate = 3;
// In no room at all, so its client shows whether announcements go beyond the roommates.
constexpr qint64 kStranger = 4;

class IntercomTest : public InboxTest {
protected:
    void SetUp() override
    {
        InboxTest::SetUp();
        addUser(kSubject);
        addUser(kRoommate);
        addUser(kStranger);
        addRoom(10, { kSubject, kRoommate });
        endTurn();
        // Comes after the users and the room, so the server starts with room 10 already shared.
        startServer();
    }

    IntercomSummaryManager* manager() { return m_server->intercomSummaryManager(); }

    // Taking uses the events up: each call returns only what came since the last one for that
    // client, in order of arrival.
    static QList<UserIntercomSummary> summariesReceived(Client& client)
    {
        QList<UserIntercomSummary> summaries;
        for (const UserIntercomSummaryUpdatedEvent& event : takeReceived<UserIntercomSummaryUpdatedEvent>(client)) {
            summaries.append(event.userIntercomSummary());
        }
        return summaries;
    }
};

// One session's four sets: receive audio, stream audio, receive camera, stream camera.
struct Sets {
    // The defaults let a braced list stop early: { {}, {}, { 10 } } fills receiveCamera alone and
    // leaves streamCamera empty.
    FlatSet<qint64> receiveAudio = {};
    FlatSet<qint64> streamAudio = {};
    FlatSet<qint64> receiveCamera = {};
    FlatSet<qint64> streamCamera = {};

    UserIntercomSummary of(qint64 userId) const
    {
        // All four arguments have the same type, so a swapped pair would still compile; keep them
        // in the constructor's order.
        return UserIntercomSummary(userId, receiveAudio, streamAudio, receiveCamera, streamCamera);
    }
};

struct MergeCase {
    const char* name;
    // Each entry becomes a session of the subject; an empty list means that none is created.
    QList<Sets> sessions;
    Sets merged;
};

void PrintTo(const MergeCase& test, std::ostream* os)
{
    *os << test.name;
}

// The third row gives every set a different room, so a merge that mixed up the kinds would show.
// In the last row { 9, 1 }, { 4 } and { 1, 12 } become { 1, 4, 9, 12 }, with the repeated 1 listed
// once.
const MergeCase kMergeCases[] = {
    { "NoSessionGivesFourEmptySets", {}, {} },
    { "OverlappingRoomsAreListedOnce", { { { 1, 3 } }, { { 2, 3 } } }, { { 1, 2, 3 } } },
    { "EachSetMergesWithItsOwnKind", { { { 5 }, { 6 } }, { {}, {}, { 7 }, { 8 } } }, { { 5 }, { 6 }, { 7 }, { 8 } } },
    { "ThreeSessionsInterleaved", { { {}, { 9, 1 } }, { {}, { 4 } }, { {}, { 1, 12 } } }, { {}, { 1, 4, 9, 12 } } },
};

class IntercomMergeTest : public IntercomTest, public testing::WithParamInterface<MergeCase> { };

TEST_P(IntercomMergeTest, TheUserSummaryIsTheUnionOfItsSessions)
{
    for (const Sets& sets : GetParam().sessions) {
        createSession(kSubject)->setUserIntercomSummary(sets.of(kSubject));
    }
    // Another user's session, with a room that no row expects: a 99 in the result would mean the
    // merge crossed users.
    createSession(kStranger)->setUserIntercomSummary(Sets { { 99 }, { 99 }, { 99 }, { 99 } }.of(kStranger));
    const UserIntercomSummary merged = manager()->userIntercomSummary(kSubject);
    // Holds for the row without sessions too: the summary is then empty but not null.
    EXPECT_FALSE(merged.isNull());
    EXPECT_EQ(merged, GetParam().merged.of(kSubject));
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, IntercomMergeTest, testing::ValuesIn(kMergeCases),
    [](const testing::TestParamInfo<MergeCase>& param) { return std::string(param.param.name); });

TEST_F(IntercomTest, ASessionChangeSendsTheWholeMergedSummaryToTheRoommatesOnly)
{
    Client& roommate = logIn(kRoommate);
    Client& stranger = logIn(kStranger);
    UserSession* first = createSession(kSubject);
    UserSession* second = createSession(kSubject);
    first->setUserIntercomSummary(Sets { { 10 }, { 10 } }.of(kSubject));
    EXPECT_EQ(summariesReceived(roommate), QList<UserIntercomSummary> { Sets({ { 10 }, { 10 } }).of(kSubject) });

    // Only the camera set changes here, yet the event must still carry the first session's two
    // audio sets.
    second->setUserIntercomSummary(Sets { {}, {}, { 10 } }.of(kSubject));
    EXPECT_EQ(
        summariesReceived(roommate), QList<UserIntercomSummary> { Sets({ { 10 }, { 10 }, { 10 } }).of(kSubject) });
    // Nothing was taken from the stranger before, so this covers both changes.
    EXPECT_TRUE(summariesReceived(stranger).isEmpty());
    // Setting what the session already has is no change.
    second->setUserIntercomSummary(Sets { {}, {}, { 10 } }.of(kSubject));
    EXPECT_TRUE(summariesReceived(roommate).isEmpty());
}

TEST_F(IntercomTest, EndingSessionsLeaveTheMergedSummaryOfTheRest)
{
    Client& roommate = logIn(kRoommate);
    UserSession* first = createSession(kSubject);
    UserSession* second = createSession(kSubject);
    first->setUserIntercomSummary(Sets { { 1, 3 }, { 10 } }.of(kSubject));
    second->setUserIntercomSummary(Sets { { 2, 3 } }.of(kSubject));
    // Also clears the two set-up events, so that the checks below see only what the deletions
    // cause.
    EXPECT_EQ(summariesReceived(roommate).size(), 2);

    delete second;
    // Room 2 came from the deleted session alone and goes; room 3 was in both and stays.
    EXPECT_EQ(summariesReceived(roommate), QList<UserIntercomSummary> { Sets({ { 1, 3 }, { 10 } }).of(kSubject) });
    delete first;
    // The last session's end is announced as four empty sets, not passed over in silence.
    EXPECT_EQ(summariesReceived(roommate), QList<UserIntercomSummary> { Sets().of(kSubject) });
}

TEST_F(IntercomTest, ASessionEndingWithAnEmptySummarySendsNothing)
{
    Client& roommate = logIn(kRoommate);
    UserSession* session = createSession(kSubject);
    settleMainThread();
    delete session;
    EXPECT_TRUE(summariesReceived(roommate).isEmpty());
}

TEST_F(IntercomTest, LosingTheLastConnectionEmptiesTheSessionsPartForTheRoommates)
{
    Client& roommate = logIn(kRoommate);
    Client& phone = logIn(kSubject, ClientType::iOS, QStringLiteral("device"));
    // Never has a connection, so its part must survive the phone's loss.
    UserSession* desktop = createSession(kSubject);
    sessionOf(phone)->setUserIntercomSummary(Sets { { 10 } }.of(kSubject));
    desktop->setUserIntercomSummary(Sets { {}, { 10 } }.of(kSubject));
    EXPECT_EQ(summariesReceived(roommate).size(), 2);
    // Deletes the connection, not the session: the phone's { 10 } goes while the desktop's
    // streamed audio remains.
    delete phone.connection;
    EXPECT_EQ(summariesReceived(roommate), QList<UserIntercomSummary> { Sets({ {}, { 10 } }).of(kSubject) });
}

// Removed from its last room, the user shares no room with anybody, its own clients included:
// they still learn that its rooms are gone.
TEST_F(IntercomTest, AUserRemovedFromItsLastRoomHearsItsRoomsCut)
{
    Client& roommate = logIn(kRoommate);
    Client& own = logIn(kSubject);
    sessionOf(own)->setUserIntercomSummary(Sets { { 10 }, { 10 }, { 10 }, { 10 } }.of(kSubject));
    EXPECT_EQ(summariesReceived(own).size(), 1);
    EXPECT_EQ(summariesReceived(roommate).size(), 1);

    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(kSubject, 10);
    EXPECT_EQ(summariesReceived(own), QList<UserIntercomSummary> { Sets().of(kSubject) });
    // No longer a roommate once the relation is gone, so the cut is not announced to it.
    EXPECT_TRUE(summariesReceived(roommate).isEmpty());
}

// The changes of one turn, among users whose rooms overlap in different ways: each client hears
// every change of everyone it shares a room with, and of its own user, in the order they
// happened, the intermediate ones included; the others hear nothing.
TEST_F(IntercomTest, EachClientHearsTheTurnsChangesOfItsRoommatesInTheirOrder)
{
    constexpr qint64 kA = 21;
    constexpr qint64 kB = 22;
    constexpr qint64 kC = 23;
    constexpr qint64 kAlone = 24;
    constexpr qint64 kWithoutRooms = 25;
    constexpr qint64 kBystander = 26;
    // The extra user, 27, never logs in; it only gives the bystander a roommate.
    for (const qint64 userId : { kA, kB, kC, kAlone, kWithoutRooms, kBystander, kBystander + 1 }) {
        addUser(userId);
    }
    addRoom(50, { kA, kB });
    // A is in both rooms, while B and C share none with each other.
    addRoom(60, { kA, kC });
    addRoom(70, { kAlone });
    addRoom(80, { kBystander, kBystander + 1 });
    endTurn();
    QHash<qint64, Client*> clients;
    for (const qint64 userId : { kA, kB, kC, kAlone, kWithoutRooms, kBystander }) {
        clients.insert(userId, &logIn(userId));
    }

    const UserIntercomSummary a1 = Sets { { 50 } }.of(kA);
    const UserIntercomSummary b1 = Sets { { 50 }, { 50 } }.of(kB);
    const UserIntercomSummary c1 = Sets { {}, {}, { 60 } }.of(kC);
    const UserIntercomSummary alone1 = Sets { { 70 } }.of(kAlone);
    const UserIntercomSummary withoutRooms1 = Sets { { 99 } }.of(kWithoutRooms);
    const UserIntercomSummary a2 = Sets { { 50, 60 } }.of(kA);
    // Nothing is taken between these calls, which keeps them in one turn. A changes first and
    // last, so collapsing its changes would lose a1.
    for (const UserIntercomSummary& summary : { a1, b1, c1, alone1, withoutRooms1, a2 }) {
        sessionOf(*clients.value(summary.userId()))->setUserIntercomSummary(summary);
    }

    using Summaries = QList<UserIntercomSummary>;
    EXPECT_EQ(summariesReceived(*clients.value(kA)), Summaries({ a1, b1, c1, a2 }));
    EXPECT_EQ(summariesReceived(*clients.value(kB)), Summaries({ a1, b1, a2 }));
    // C hears a1 although it names only room 50, where C is not a member: sharing room 60 with A
    // is what counts.
    EXPECT_EQ(summariesReceived(*clients.value(kC)), Summaries({ a1, c1, a2 }));
    EXPECT_EQ(summariesReceived(*clients.value(kAlone)), Summaries({ alone1 }));
    // Without any room, a client still hears its own user.
    EXPECT_EQ(summariesReceived(*clients.value(kWithoutRooms)), Summaries({ withoutRooms1 }));
    EXPECT_TRUE(summariesReceived(*clients.value(kBystander)).isEmpty());
}

} // namespace intercom_summary_manager_test
