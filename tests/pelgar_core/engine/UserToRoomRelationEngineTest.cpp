/*
 * Tests how memberships of users in rooms are created, updated, deleted and queried, and who is
 * told of it. A table of changes runs against the same small set of rooms; after each change the
 * recorded events, all stored memberships and the critical log lines are compared in full, so an
 * extra event or row fails as surely as a missing one. Two further tests cover a write that the
 * database refuses and the queries, which must raise no events.
 */
#include "UserToRoomRelationEngine.h"
#include "DataLayerException.h"
#include "EngineTestFixture.h"
#include "LogCapture.h"
#include "UserToRoomRelationSet.h"

#include <functional>
#include <ostream>

namespace {

// Only the moderator and pinned flags can be chosen; the two other flags stay false.
UserToRoomRelation membership(qint64 userId, qint64 roomId, bool isModerator = false, bool isPinned = false)
{
    return UserToRoomRelation(
        userId, roomId, UserToRoomRelationProperties(isModerator, false, isPinned, false, RoomPermissions()));
}

// Users 1..8; room 2 with 1, 4 and 5; room 3 with 5 and 8; room 6 without members.
class UserToRoomRelationEngineTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        for (qint64 userId = 1; userId <= 8; ++userId) {
            addUser(userId);
        }
        addRoom(2);
        addRoom(3);
        addRoom(6);
        // User 5 is in both rooms and so links their members: 1 and 4 know it from room 2, 8 from
        // room 3. The lists of users to notify below follow from this.
        addMembers(2, { 1, 4, 5 });
        addMembers(3, { 5, 8 });
        endTurn();
    }

    UserToRoomRelationEngine* relations() const { return m_engine->userToRoomRelationEngine(); }

    // Gives "user:room", with a "p" added for a pinned membership, so a case can see whether
    // properties were written. The texts are not sorted here: the cases expect the engine's own
    // order, by user and then by room.
    QStringList storedMemberships() const
    {
        QStringList texts;
        for (const UserToRoomRelation& relation : relations()->allUserToRoomRelations()) {
            texts.append(QStringLiteral("%1:%2%3")
                             .arg(relation.userId())
                             .arg(relation.roomId())
                             .arg(relation.properties().isPinned() ? QStringLiteral("p") : QString()));
        }
        return texts;
    }
};

struct ChangeCase {
    const char* name;
    // Gets the engine when the test runs, as none exists yet while the table of cases is put
    // together.
    std::function<void(UserToRoomRelationEngine*)> change;
    QStringList events;
    QStringList memberships;
    // Empty means that no critical line may be logged at all.
    QString criticalLog;
};

// Googletest finds this by its name and uses it to show the parameter; otherwise it would print
// the raw bytes of the struct.
void PrintTo(const ChangeCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class UserToRoomRelationChangeTest : public UserToRoomRelationEngineTest,
                                     public ::testing::WithParamInterface<ChangeCase> { };

// A refused change shows in three places at once: no event, unchanged memberships and one critical
// line. CreateExisting asks for a pinned moderator in place of the plain membership "1:2", and the
// row must come out without a "p".
TEST_P(UserToRoomRelationChangeTest, WritesAndAnnouncesOrRefuses)
{
    // Has to be in place before the change runs, to catch what the change logs.
    LogCapture log;
    GetParam().change(relations());
    EXPECT_EQ(m_events->texts(), GetParam().events);
    EXPECT_EQ(storedMemberships(), GetParam().memberships);
    const QStringList critical = log.texts(QtCriticalMsg);
    EXPECT_EQ(critical, GetParam().criticalLog.isEmpty() ? QStringList() : QStringList { GetParam().criticalLog });
    endTurn();
}

// The state after SetUp, which is also the expected outcome of each case that is refused or finds
// nothing to delete.
const QStringList kInitialMemberships = { "1:2", "4:2", "5:2", "5:3", "8:3" };

// When user 5 leaves room 2, the notified are 1, 4 and 5 from room 2 and 8 from room 3. They have
// to be gathered before the row goes, since 1 and 4 share no room with 5 afterwards. Deleting all
// of user 5's memberships names the same four in both events, although the first deletion already
// parts it from 1 and 4. Deleting by room names only that room's members, {1,4,5} in each event,
// so user 8 is not told there.
INSTANTIATE_TEST_SUITE_P(Cases, UserToRoomRelationChangeTest,
    ::testing::Values(
        ChangeCase { "CreateNew",
            [](UserToRoomRelationEngine* e) { e->createUserToRoomRelation(membership(7, 6, false, true)); },
            { "UserToRoomRelationCreatedEngineEvent[m_userId=7, m_roomId=6]" },
            { "1:2", "4:2", "5:2", "5:3", "7:6p", "8:3" }, {} },
        ChangeCase { "CreateExistingKeepsItsProperties",
            [](UserToRoomRelationEngine* e) { e->createUserToRoomRelation(membership(1, 2, true, true)); }, {},
            kInitialMemberships, "UserToRoomRelation already exists" },
        ChangeCase { "UpdateExisting",
            [](UserToRoomRelationEngine* e) { e->updateUserToRoomRelation(membership(4, 2, false, true)); },
            { "UserToRoomRelationUpdatedEngineEvent[m_userId=4, m_roomId=2]" }, { "1:2", "4:2p", "5:2", "5:3", "8:3" },
            {} },
        ChangeCase { "UpdateMissingCreatesNothing",
            [](UserToRoomRelationEngine* e) { e->updateUserToRoomRelation(membership(7, 2, false, true)); }, {},
            kInitialMemberships, "UserToRoomRelation not found by userId=7 and roomId=2." },
        // Everyone sharing any room with the leaving user hears of it.
        ChangeCase { "DeleteOneNotifiesAllRoommates",
            [](UserToRoomRelationEngine* e) { e->deleteUserToRoomRelation(5, 2); },
            { "UserToRoomRelationDeletedEngineEvent[m_userId=5, m_roomId=2, m_usersToNotify={1,4,5,8}]" },
            { "1:2", "4:2", "5:3", "8:3" }, {} },
        ChangeCase { "DeleteMissing", [](UserToRoomRelationEngine* e) { e->deleteUserToRoomRelation(8, 2); }, {},
            kInitialMemberships, "UserToRoomRelation not found by userId=8 and roomId=2." },
        ChangeCase { "DeleteByRoomNamesAllFormerMembersEachTime",
            [](UserToRoomRelationEngine* e) { e->deleteUserToRoomRelationsByRoomId(2); },
            { "UserToRoomRelationDeletedEngineEvent[m_userId=1, m_roomId=2, m_usersToNotify={1,4,5}]",
                "UserToRoomRelationDeletedEngineEvent[m_userId=4, m_roomId=2, m_usersToNotify={1,4,5}]",
                "UserToRoomRelationDeletedEngineEvent[m_userId=5, m_roomId=2, m_usersToNotify={1,4,5}]" },
            { "5:3", "8:3" }, {} },
        ChangeCase { "DeleteByEmptyRoom", [](UserToRoomRelationEngine* e) { e->deleteUserToRoomRelationsByRoomId(6); },
            {}, kInitialMemberships, {} },
        ChangeCase { "DeleteByUserInRoomOrder",
            [](UserToRoomRelationEngine* e) { e->deleteUserToRoomRelationsByUserId(5); },
            { "UserToRoomRelationDeletedEngineEvent[m_userId=5, m_roomId=2, m_usersToNotify={1,4,5,8}]",
                "UserToRoomRelationDeletedEngineEvent[m_userId=5, m_roomId=3, m_usersToNotify={1,4,5,8}]" },
            { "1:2", "4:2", "8:3" }, {} },
        ChangeCase { "DeleteByUserWithoutMemberships",
            [](UserToRoomRelationEngine* e) { e->deleteUserToRoomRelationsByUserId(7); }, {}, kInitialMemberships,
            {} }),
    [](const ::testing::TestParamInfo<ChangeCase>& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(UserToRoomRelationEngineTest, AMembershipOfAMissingUserFailsInTheDatabaseWithoutAnEvent)
{
    // The engine lets the exception from the database through. As no event is recorded, announcing
    // has to come after the write has succeeded.
    EXPECT_THROW(relations()->createUserToRoomRelation(membership(99, 2)), DataLayerException);
    EXPECT_EQ(m_events->count(), 0);
}

TEST_F(UserToRoomRelationEngineTest, QueriesAnswerFromTheStoredMemberships)
{
    relations()->updateUserToRoomRelation(membership(4, 2, true));
    relations()->createUserToRoomRelation(membership(8, 2, true));
    // The two writes above raise events of their own. Cleared here, so that the count at the end
    // speaks for the queries alone.
    m_events->clear();

    EXPECT_EQ(relations()->roomIdsByUserId(5), (QList<qint64> { 2, 3 }));
    EXPECT_TRUE(relations()->roomIdsByUserId(7).isEmpty());
    EXPECT_EQ(relations()->userIdsByRoomId(2), (QList<qint64> { 1, 4, 5, 8 }));
    // User 1 is only in room 2, whose members are 1, 4, 5 and the newly joined 8. The user counts
    // among its own roommates.
    EXPECT_EQ(relations()->roommateUserIds(1), (FlatSet<qint64> { 1, 4, 5, 8 }));
    EXPECT_EQ(relations()->moderatorUserIdsByRoomId(2), (FlatSet<qint64> { 4, 8 }));
    // A room without moderators and a room that does not exist give the same empty answer.
    EXPECT_TRUE(relations()->moderatorUserIdsByRoomId(3).isEmpty());
    EXPECT_TRUE(relations()->moderatorUserIdsByRoomId(99).isEmpty());
    EXPECT_TRUE(relations()->userToRoomRelation(4, 2).properties().isModerator());
    // User 4 is not in room 3; a missing membership comes back as a null relation, not as an
    // error.
    EXPECT_TRUE(relations()->userToRoomRelation(4, 3).isNull());
    // Room 3 gives the memberships of 5 and 8 and room 6 adds none, hence 2.
    EXPECT_EQ(relations()->userToRoomRelationsByRoomIds({ 3, 6 }).size(), 2);
    EXPECT_EQ(relations()->userToRoomRelationsByUserId(5).roomIds(), (FlatSet<qint64> { 2, 3 }));
    EXPECT_EQ(relations()->userToRoomRelationsByRoomId(3).userIds(), (FlatSet<qint64> { 5, 8 }));
    EXPECT_EQ(m_events->count(), 0);
}

} // namespace
