/*
 * Covers rooms and the memberships that link users to rooms. Users and rooms are added first,
 * since a membership is refused without both, and later hold each other in place through it.
 * Selections are compared as ordered lists, because the order by id is part of what is tested. The
 * last two tests capture the debug log to pin the progress lines written while all memberships are
 * read.
 */
#include "RoomDao.h"
#include "DataLayerException.h"
#include "LogCapture.h"
#include "RoomSet.h"
#include "StorageTestFixture.h"
#include "UserDao.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationSet.h"

#include <QRegularExpression>

namespace {

class RoomDaoTest : public StorageTest {
protected:
    RoomDao* rooms() const { return m_storage->roomDao(); }
    UserToRoomRelationDao* relations() const { return m_storage->userToRoomRelationDao(); }

    // Adds users named after their ids; needed before any membership that refers to them.
    void addUsers(std::initializer_list<qint64> userIds)
    {
        for (const qint64 userId : userIds) {
            m_storage->userDao()->insertOrReplaceUser(testUser(userId, QStringLiteral("user%1").arg(userId)));
        }
    }

    void addRooms(std::initializer_list<qint64> roomIds)
    {
        for (const qint64 roomId : roomIds) {
            rooms()->insertOrReplaceRoom(testRoom(roomId));
        }
    }

    // user:room pairs of a set, in set order.
    static QStringList pairs(const UserToRoomRelationSet& set)
    {
        QStringList list;
        for (const UserToRoomRelation& relation : set) {
            list.append(QStringLiteral("%1:%2").arg(relation.userId()).arg(relation.roomId()));
        }
        return list;
    }
};

TEST_F(RoomDaoTest, RoomRowHoldsEveryFieldAndReadsBack)
{
    // Mixed flags, a name outside ASCII and two different times, so that a field lost or swapped
    // on the way to the table would show.
    const RoomProperties properties(RoomPermissions::allDenied(), true, true, false);
    const Room room(4, RoomType::Private, QStringLiteral("Café ☕"), properties, 11, 22);
    rooms()->insertOrReplaceRoom(room);
    rooms()->insertOrReplaceRoom(testRoom(5));
    endTurn();
    // Private is stored as 0, and the room of testRoom() as type 1 with an empty name. The empty
    // name is still text and not NULL.
    EXPECT_EQ(raw("SELECT ROOM_ID, ROOM_TYPE, ROOM_NAME, typeof(ROOM_NAME), typeof(PROPERTIES), CREATED_UTC_MILLIS, "
                  "LAST_MODIFIED_UTC_MILLIS FROM ROOM ORDER BY ROOM_ID"),
        (QStringList { "4|0|Café ☕|text|blob|11|22", "5|1||text|blob|3005|4005" }));
    const Room read = rooms()->selectRoomByRoomId(4);
    EXPECT_EQ(read.toString(), room.toString());
    EXPECT_EQ(read.properties().toByteArray(), properties.toByteArray());
    EXPECT_TRUE(rooms()->selectRoomByRoomId(6).isNull());
}

TEST_F(RoomDaoTest, UndefinedStoredRoomTypeReadsAsTheFallback)
{
    addRooms({ 1 });
    // The type is overwritten with a number that has no room type. testRoom() stores type 1 in the
    // test above, so reading Private, which is 0, shows the fallback and not the old value.
    m_storage->daoContext()->execute("UPDATE ROOM SET ROOM_TYPE = 5");
    EXPECT_EQ(rooms()->selectRoomByRoomId(1).roomType(), RoomType::Private);
}

TEST_F(RoomDaoTest, AllRoomsInIdOrderAndDeletes)
{
    EXPECT_TRUE(rooms()->selectAllRooms().isEmpty());
    // Added out of order and read back as 2, 5, 8. Writing room 5 again renames it and adds no
    // row.
    addRooms({ 8, 2, 5 });
    rooms()->insertOrReplaceRoom(testRoom(5, "renamed"));
    EXPECT_EQ(rooms()->selectAllRooms().roomIds().list(), (QList<qint64> { 2, 5, 8 }));
    EXPECT_EQ(rooms()->selectRoomByRoomId(5).roomName(), QStringLiteral("renamed"));
    rooms()->deleteRoomByRoomId(2);
    // Room 3 does not exist; the delete must leave the list as it is.
    rooms()->deleteRoomByRoomId(3);
    EXPECT_EQ(rooms()->selectAllRooms().roomIds().list(), (QList<qint64> { 5, 8 }));
}

TEST_F(RoomDaoTest, RoomIdsCountApartFromUserIds)
{
    EXPECT_EQ(m_storage->userDao()->nextUserId(), 1);
    EXPECT_EQ(m_storage->userDao()->nextUserId(), 2);
    // With a counter shared between the two tables the first room id would be 3. Ids are handed
    // out without a row being written.
    EXPECT_EQ(rooms()->nextRoomId(), 1);
    EXPECT_EQ(rooms()->nextRoomId(), 2);
}

TEST_F(RoomDaoTest, MembershipsNeedTheirUserAndRoomAndHoldThemBack)
{
    addUsers({ 1 });
    addRooms({ 1 });
    EXPECT_THROW(relations()->insertOrReplaceUserToRoomRelation(testRelation(2, 1)), DataLayerException);
    EXPECT_THROW(relations()->insertOrReplaceUserToRoomRelation(testRelation(1, 2)), DataLayerException);
    relations()->insertOrReplaceUserToRoomRelation(testRelation(1, 1));
    EXPECT_THROW(rooms()->deleteRoomByRoomId(1), DataLayerException);
    EXPECT_THROW(m_storage->userDao()->deleteUserByUserId(1), DataLayerException);
    // The membership has to go first. The same two deletes that threw above then pass, in either
    // role of the pair.
    relations()->deleteUserToRoomRelation(1, 1);
    rooms()->deleteRoomByRoomId(1);
    m_storage->userDao()->deleteUserByUserId(1);
}

TEST_F(RoomDaoTest, WritingAnExistingPairReplacesItsProperties)
{
    addUsers({ 1 });
    addRooms({ 1 });
    relations()->insertOrReplaceUserToRoomRelation(testRelation(1, 1));
    // The second write of the same pair carries the moderator flag; it must take over the existing
    // row, so the count stays at 1.
    relations()->insertOrReplaceUserToRoomRelation(testRelation(1, 1, true));
    endTurn();
    EXPECT_EQ(raw("SELECT COUNT(*) FROM USER_TO_ROOM_RELATION"), QStringList { "1" });
    const UserToRoomRelation read = relations()->selectUserToRoomRelation(1, 1);
    ASSERT_FALSE(read.isNull());
    EXPECT_TRUE(read.properties().isModerator());
    EXPECT_TRUE(relations()->selectUserToRoomRelation(1, 2).isNull());
    // The pair does not exist, and neither does room 2; this must pass without an exception.
    relations()->deleteUserToRoomRelation(1, 2);
    relations()->deleteUserToRoomRelation(1, 1);
    EXPECT_TRUE(relations()->selectUserToRoomRelation(1, 1).isNull());
}

TEST_F(RoomDaoTest, MembershipSelectionsByUserAndByRooms)
{
    addUsers({ 1, 2, 3 });
    addRooms({ 10, 20, 30 });
    // Written in mixed order, so the results below show sorting by user and then by room, not the
    // order of insertion.
    for (const auto& [userId, roomId] :
        QList<std::pair<qint64, qint64>> { { 3, 10 }, { 1, 30 }, { 1, 10 }, { 2, 20 }, { 2, 10 } }) {
        relations()->insertOrReplaceUserToRoomRelation(testRelation(userId, roomId));
    }
    EXPECT_EQ(pairs(relations()->selectUserToRoomRelationsByUserId(1)), (QStringList { "1:10", "1:30" }));
    EXPECT_EQ(pairs(relations()->selectUserToRoomRelationsByRoomId(10)), (QStringList { "1:10", "2:10", "3:10" }));
    EXPECT_TRUE(relations()->selectUserToRoomRelationsByRoomId(40).isEmpty());
    // Room 30 is asked for twice but gives its membership once, and the unknown room 40 adds
    // nothing. The result is ordered by user, which puts room 30 before room 20.
    EXPECT_EQ(
        pairs(relations()->selectUserToRoomRelationsByRoomIds({ 30, 20, 30, 40 })), (QStringList { "1:30", "2:20" }));
    EXPECT_TRUE(relations()->selectUserToRoomRelationsByRoomIds({}).isEmpty());
    EXPECT_EQ(
        pairs(relations()->selectAllUserToRoomRelations()), (QStringList { "1:10", "1:30", "2:10", "2:20", "3:10" }));
}

TEST_F(RoomDaoTest, RoommatesAlwaysIncludeTheUser)
{
    addUsers({ 1, 2, 3, 4, 5 });
    addRooms({ 1, 2, 3 });
    // User 1 is in no room and user 99 does not even exist, yet both get themselves back. A caller
    // can count on the list never being empty.
    EXPECT_EQ(relations()->selectRoommateUserIds(1).list(), QList<qint64> { 1 });
    EXPECT_EQ(relations()->selectRoommateUserIds(99).list(), QList<qint64> { 99 });
    relations()->insertOrReplaceUserToRoomRelation(testRelation(5, 3));
    EXPECT_EQ(relations()->selectRoommateUserIds(5).list(), QList<qint64> { 5 });
    for (const auto& [userId, roomId] :
        QList<std::pair<qint64, qint64>> { { 1, 1 }, { 1, 2 }, { 2, 1 }, { 3, 2 }, { 2, 2 }, { 4, 3 } }) {
        relations()->insertOrReplaceUserToRoomRelation(testRelation(userId, roomId));
    }
    // User 1 shares room 1 with user 2 and room 2 with users 2 and 3. User 2 is met in both rooms
    // but listed once.
    EXPECT_EQ(relations()->selectRoommateUserIds(1).list(), (QList<qint64> { 1, 2, 3 }));
    EXPECT_EQ(relations()->selectRoommateUserIds(3).list(), (QList<qint64> { 1, 2, 3 }));
    // Room 3 links users 4 and 5 and nobody else, so the users of rooms 1 and 2 do not appear.
    EXPECT_EQ(relations()->selectRoommateUserIds(4).list(), (QList<qint64> { 4, 5 }));
}

TEST_F(RoomDaoTest, ReadingAllMembershipsOfAnEmptyTableLogsNoProgress)
{
    LogCapture log;
    EXPECT_TRUE(relations()->selectAllUserToRoomRelations().isEmpty());
    const QStringList lines = log.texts(QtDebugMsg);
    // Just the opening and the closing line: with nothing to read there is no percentage line. The
    // duration varies from run to run, so the closing line is matched with a pattern.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("Reading 0 user-to-room relations..."));
    EXPECT_TRUE(
        QRegularExpression("^Done\\. Read 0 user-to-room relations in \\d+ millis\\.$").match(lines.at(1)).hasMatch())
        << lines.at(1).toStdString();
}

TEST_F(RoomDaoTest, ReadingAllMembershipsLogsProgressPerFiftyThousand)
{
    // 400 users in 250 rooms each.
    m_storage->daoContext()->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                                     "INSERT INTO USER SELECT i, 'u' || i, '', 0, 0, x'', 0, 0 FROM n");
    m_storage->daoContext()->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                                     "INSERT INTO ROOM SELECT i, 1, '', x'', 0, 0 FROM n");
    // The join has no condition and so pairs each user with each room: 400 times 250 gives 100000
    // memberships. One statement replaces that many DAO calls.
    m_storage->daoContext()->execute(
        "INSERT INTO USER_TO_ROOM_RELATION SELECT USER.USER_ID, ROOM.ROOM_ID, x'' FROM USER, ROOM");
    // Created after the bulk inserts, so the lines counted below belong to the reading.
    LogCapture log;
    EXPECT_EQ(relations()->selectAllUserToRoomRelations().size(), 100000);
    const QStringList lines = log.texts(QtDebugMsg);
    // One opening line, one progress line at 50000 and one at 100000, and the closing line. The
    // total is itself a multiple of the step, which is why a line with 100.00% appears.
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("Reading 100000 user-to-room relations..."));
    EXPECT_EQ(lines.at(1), QStringLiteral("50000 - 50.00%"));
    EXPECT_EQ(lines.at(2), QStringLiteral("100000 - 100.00%"));
    EXPECT_TRUE(lines.at(3).startsWith(QStringLiteral("Done. Read 100000 user-to-room relations in ")));
}

} // namespace
