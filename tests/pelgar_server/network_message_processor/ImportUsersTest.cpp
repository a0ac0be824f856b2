// Accounts imported in bulk: names, passwords and rooms as the import forms them, the records it
// skips with their log lines, and the one data-sync notice that replaces every engine event.
#include "HandlerInboxFixture.h"

#include "DataSyncRequiredEvent.h"
#include "ImportUsersRequest.h"
#include "ImportUsersResponse.h"
#include "LogCapture.h"
#include "RoomSet.h"
#include "UserSet.h"
#include "UserToImport.h"

namespace import_users_test {

using namespace client_server_protocol;
using namespace handler_test;

constexpr qint64 kPublicRoom = 10;
constexpr qint64 kOtherPublicRoom = 11;
// Stays missing because reserveFixedIds() moves the room counter past it before the engine creates
// a room of its own.
constexpr qint64 kMissingRoom = 42;

// The two room lists are independent: a room may stand in both, in one or in neither, which the
// test of the joins relies on.
UserToImport record(const QString& userName, const QString& password, const QList<qint64>& roomIds = {},
    const QList<qint64>& moderatedRoomIds = {})
{
    UserToImport user;
    user.isNull = false;
    user.userName = userName;
    user.password = password;
    user.status = UserStatus::Active;
    user.properties = UserProperties(QStringLiteral("Mx"), QStringLiteral("First"), {}, {}, {}, {}, {}, {}, {}, {},
        { QStringLiteral("i@x") }, {}, {}, {}, false, false);
    user.roomIds = FlatSet<qint64>(roomIds);
    user.moderatedRoomIds = FlatSet<qint64>(moderatedRoomIds);
    return user;
}

// Alice and Bob ("user2" and "user3") share public room 10; public room 11 is Bob's; Alice and
// Bob have a private room.
class ImportUsersTest : public handler_test::HandlerInboxTest {
protected:
    void SetUp() override
    {
        HandlerInboxTest::SetUp();
        addPeople();
        addRoom(kPublicRoom, { kAlice, kBob });
        addRoom(kOtherPublicRoom, { kBob });
        // Has to come before the private room is created, or the engine's counter could give that
        // room one of the fixed ids 10, 11 or 42.
        reserveFixedIds();
        m_engine->roomEngine()->createPrivateRoom(kAlice, kBob);
        // The engine chooses this id, so it is looked up instead of being a constant.
        m_privateRoom = m_engine->roomEngine()->privateRoomOfUsers(kAlice, kBob).roomId();
        endTurn();
    }

    // The lookup is by the exact name, case included, and gives a null user when there is none.
    User imported(const QString& userName) const { return m_engine->userEngine()->userByUserName(userName); }
    UserToRoomRelation membership(const QString& userName, qint64 roomId) const
    {
        return m_engine->userToRoomRelationEngine()->userToRoomRelation(imported(userName).userId(), roomId);
    }

    qint64 m_privateRoom = 0;
};

TEST_F(ImportUsersTest, ImportsTheRecordsAsFormedAndSkipsTheOnesWithoutANewName)
{
    // Made before the request, so that it is listening when the import writes its lines.
    LogCapture log;
    // Of the five records only the first and the last are imported. The blank name is empty once
    // trimmed, " USER2 " trimmed and without regard to case is Alice's "user2", and "dave"
    // collides with the "Dave" imported just before it in the same request.
    const QList<UserToImport> records { record(QStringLiteral("Dave"), QStringLiteral(" Dave-Pass-1 ")),
        record(QStringLiteral("   "), QStringLiteral("x")), record(QStringLiteral(" USER2 "), QStringLiteral("x")),
        record(QStringLiteral("dave"), QStringLiteral("x")), record(QStringLiteral("erin"), QStringLiteral("  ")) };
    // Skipped records do not fail the request; they show up in the log alone.
    expectError(answer<ImportUsersResponse>(ImportUsersRequest(kRequestId, records), kAdmin).error(), {});

    const User dave = imported(QStringLiteral("Dave"));
    ASSERT_FALSE(dave.isNull());
    // The spaces around the password are trimmed before hashing, so the hash is that of
    // "Dave-Pass-1".
    EXPECT_EQ(dave.passwordHash(), User::passwordHashFromPassword(QStringLiteral("Dave-Pass-1")));
    EXPECT_EQ(dave.properties(), records.first().properties);
    EXPECT_EQ(dave.createdUtcMillis(), dave.lastModifiedUtcMillis());
    // Finding no "dave" shows the two comparisons apart: the lookup minds the case, the check for
    // duplicates does not.
    EXPECT_TRUE(imported(QStringLiteral("dave")).isNull());
    EXPECT_TRUE(imported(QStringLiteral(" USER2 ")).isNull());
    // A blank password is replaced by one nobody knows.
    const User erin = imported(QStringLiteral("erin"));
    ASSERT_FALSE(erin.isNull());
    for (const QString& guess : { QString(), QStringLiteral("  ") }) {
        EXPECT_NE(erin.passwordHash(), User::passwordHashFromPassword(guess));
    }
    // The four people of the set-up plus Dave and Erin.
    EXPECT_EQ(m_engine->userEngine()->allUsers().size(), 6);

    const QStringList critical = log.texts(QtCriticalMsg);
    EXPECT_TRUE(critical.contains(QStringLiteral("The userName required")));
    EXPECT_TRUE(critical.contains(QStringLiteral("The user \"user2\" already exists. Ignored.")));
    EXPECT_TRUE(critical.contains(QStringLiteral("The user \"dave\" already exists. Ignored.")));
}

TEST_F(ImportUsersTest, JoinsModeratedPublicRoomsOnceAndPlainRoomsOfAnyType)
{
    LogCapture log;
    const QList<UserToImport> records {
        record(QStringLiteral("mod"), QStringLiteral("p"), { kPublicRoom, m_privateRoom },
            { kPublicRoom, kOtherPublicRoom, kMissingRoom }),
        record(QStringLiteral("both"), QStringLiteral("p"), { m_privateRoom, kMissingRoom }, { m_privateRoom }),
    };
    expectError(answer<ImportUsersResponse>(ImportUsersRequest(kRequestId, records), kAdmin).error(), {});

    // Room 10 is in both of this user's lists, and the moderator's membership is the one that
    // holds.
    EXPECT_TRUE(membership(QStringLiteral("mod"), kPublicRoom).properties().isModerator());
    EXPECT_TRUE(membership(QStringLiteral("mod"), kOtherPublicRoom).properties().isModerator());
    const UserToRoomRelation privateMembership = membership(QStringLiteral("mod"), m_privateRoom);
    ASSERT_FALSE(privateMembership.isNull());
    EXPECT_FALSE(privateMembership.properties().isModerator());
    // Rooms 10, 11 and the private one: room 10 was listed twice but counts once, and room 42 is
    // left out.
    EXPECT_EQ(m_engine->roomEngine()->roomsByUserId(imported(QStringLiteral("mod")).userId()).size(), 3);
    // A private room in both lists is joined in neither.
    ASSERT_FALSE(imported(QStringLiteral("both")).isNull());
    EXPECT_TRUE(m_engine->roomEngine()->roomsByUserId(imported(QStringLiteral("both")).userId()).isEmpty());

    const QStringList critical = log.texts(QtCriticalMsg);
    // Once from the moderated list of "mod" and once from the plain list of "both", so both lists
    // are checked.
    EXPECT_EQ(critical.count(QStringLiteral("No such Room: 42")), 2);
    // Comes from the private room in the moderated list of "both"; in a plain list, as "mod" has
    // it, a private room is accepted.
    EXPECT_EQ(critical.count(QStringLiteral("Public room expected")), 1);
}

TEST_F(ImportUsersTest, TheClientsOfExistingUsersGetOneDataSyncNoticeAndNoEngineEventIsEmitted)
{
    Client& aliceClient = clientOf(kAlice);
    Client& adminClient = clientOf(kAdmin);
    // Starts after the clients are connected, so that only events of the import itself would be
    // recorded.
    recordEngineEvents();
    const QList<UserToImport> records { record(QStringLiteral("frank"), QStringLiteral("p"), { kPublicRoom }),
        record(QStringLiteral("gina"), QStringLiteral("p"), {}, { kPublicRoom }) };
    expectError(answer<ImportUsersResponse>(ImportUsersRequest(kRequestId, records), kAdmin).error(), {});
    EXPECT_FALSE(m_engine->signalsBlocked());
    // Blocked Qt signals are dropped, not queued, so nothing turns up after the unblocking either.
    EXPECT_TRUE(m_engineEvents.isEmpty());
    EXPECT_FALSE(imported(QStringLiteral("gina")).isNull());
    // The notice is held back for the coalescing delay, so the frozen clock has to be moved before
    // the inboxes are read.
    passDataSyncDelay();
    for (Client* client : { &aliceClient, &adminClient }) {
        const Inbox::Received received = Inbox::takeAllReceived(*client);
        // Two users and two memberships were added, yet each client hears of them once.
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received.front()->type(), DataSyncRequiredEvent::kType);
    }
}

TEST_F(ImportUsersTest, AnEngineWhoseSignalsWereBlockedBeforeStaysBlocked)
{
    // Together with the previous test this shows that the handler restores the state it found:
    // unblocking regardless at the end would pass there and fail here.
    m_engine->blockSignals(true);
    expectError(answer<ImportUsersResponse>(
                    ImportUsersRequest(kRequestId, { record(QStringLiteral("hal"), QStringLiteral("p")) }), kAdmin)
                    .error(),
        {});
    EXPECT_TRUE(m_engine->signalsBlocked());
    // Undone by hand, since the handler leaves the flag as it was.
    m_engine->blockSignals(false);
}

} // namespace import_users_test
