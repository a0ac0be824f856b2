/*
 * Checks rooms, user-to-room relations and the chart that combines them, from defaults and text
 * forms to set order and exact bytes. Small builders derive a room's fields from its id and vary
 * just one flag of a relation, and pairsOf reduces a relation set to its keys in order. The
 * property tests pass bytes through fromByteArray while LogCapture watches for messages. The chart
 * tests compare its checksum input with bytes put together by hand, and its checksum with fixed
 * values.
 */
#include "RoomSet.h"
#include "UserToRoomRelationSet.h"
#include "UsersToRoomsChart.h"

#include "ArgMap.h"
#include "ByteArrayWriter.h"
#include "RelationPropertiesBytes.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Name and times follow from the id, so expected texts can be written out: room 2 is r2, created
// at 20 and modified at 40.
Room room(qint64 roomId)
{
    return Room(
        roomId, RoomType::Public, QStringLiteral("r%1").arg(roomId), RoomProperties(), roomId * 10, roomId * 20);
}

// Two relations with the same ids can differ in the pinned flag, which is how the tests tell a
// replaced entry from a kept one.
UserToRoomRelation relation(qint64 userId, qint64 roomId, bool isPinned = false)
{
    return UserToRoomRelation(
        userId, roomId, UserToRoomRelationProperties(false, false, isPinned, false, RoomPermissions()));
}

// Keeps the order of iteration, so comparing the result also checks how the set sorts.
QList<QPair<qint64, qint64>> pairsOf(const UserToRoomRelationSet& set)
{
    QList<QPair<qint64, qint64>> pairs;
    for (const UserToRoomRelation& r : set) {
        pairs.append({ r.userId(), r.roomId() });
    }
    return pairs;
}

TEST(RoomPropertiesTest, DefaultsAndMissingKeys)
{
    LogCapture log;
    const RoomProperties defaults;
    EXPECT_FALSE(defaults.autoAddNewUsersToThisRoom());
    EXPECT_FALSE(defaults.canUserSelfAddToThisRoom());
    // This flag defaults to true, unlike the two above, so a missing key must not simply read as
    // false.
    EXPECT_TRUE(defaults.canUserSelfRemoveFromThisRoom());
    // The full default bytes, no bytes and this single byte must all give the defaults, and the
    // log count below shows that none of them is reported.
    for (const QByteArray& bytes : { defaults.toByteArray(), QByteArray(), QByteArray("\x09", 1) }) {
        EXPECT_EQ(RoomProperties::fromByteArray(bytes).toString(), defaults.toString());
    }

    ArgMap map;
    // With key 2 alone present, the flag it holds is read and the other fields keep their
    // defaults.
    map.setBool(2, true);
    const RoomProperties read = RoomProperties::fromByteArray(map.toByteArray());
    EXPECT_TRUE(read.autoAddNewUsersToThisRoom());
    EXPECT_FALSE(read.canUserSelfAddToThisRoom());
    EXPECT_TRUE(read.canUserSelfRemoveFromThisRoom());
    EXPECT_EQ(read.specificRoomPermissions(), RoomPermissions());
    EXPECT_EQ(log.count(), 0);

    // Each flag is the opposite of its default, so one lost on the way would come back changed.
    const RoomProperties set(RoomPermissions::allDenied(), true, true, false);
    const RoomProperties roundTrip = RoomProperties::fromByteArray(set.toByteArray());
    EXPECT_EQ(roundTrip.toString(), set.toString());
    EXPECT_EQ(roundTrip.specificRoomPermissions(), RoomPermissions::allDenied());
}

TEST(RoomTest, TextForms)
{
    EXPECT_EQ(Room().toString(), QStringLiteral("Room[Null]"));
    // A null room still reports a real type, so isNull and not the type tells it apart.
    EXPECT_EQ(Room().roomType(), RoomType::Private);
    const QString text = room(2).toString();
    // Just the start and the end are compared; the permissions between them are left out.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Room[m_roomId=2, m_roomType.name()=Public, m_roomName=r2, "
                                               "m_properties=RoomProperties[m_specificRoomPermissions="
                                               "RoomPermissions[m_canSendTextMessagesInMainThread=2, ")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("m_canCreateMeetings=2], m_autoAddNewUsersToThisRoom=false, "
                                             "m_canUserSelfAddToThisRoom=false, m_canUserSelfRemoveFromThisRoom=true], "
                                             "m_createdUtcMillis=20, m_lastModifiedUtcMillis=40]")))
        << text.toStdString();

    RoomSet set;
    // Inserted as 5 then 2, the rooms are listed by rising id.
    set.insert(room(5));
    set.insert(room(2));
    EXPECT_EQ(set.toString(),
        QStringLiteral("RoomSet[") + room(2).toString() + QStringLiteral(", ") + room(5).toString()
            + QStringLiteral("]"));
    EXPECT_EQ(RoomSet().toString(), QStringLiteral("RoomSet[]"));
}

TEST(RoomSetTest, FilteredByRoomIds)
{
    const RoomSet set(QList<Room> { room(9), room(1), room(4) });
    // The repeated 9 counts once, the unknown 100 is skipped, and the result is in id order
    // whatever the order of the request.
    EXPECT_EQ(set.filteredByRoomIds({ 9, 4, 9, 100 }).roomIds().list(), (QList<qint64> { 4, 9 }));
    EXPECT_TRUE(set.filteredByRoomIds({}).isEmpty());
}

TEST(UserToRoomRelationSetTest, KeyedByUserThenRoom)
{
    UserToRoomRelationSet set;
    // Sorting goes by user id first and room id second, so 1:9 comes before 2:1 although its room
    // id is higher.
    set.insert(relation(2, 5));
    set.insert(relation(1, 9));
    set.insert(relation(2, 1));
    EXPECT_EQ(pairsOf(set), (QList<QPair<qint64, qint64>> { { 1, 9 }, { 2, 1 }, { 2, 5 } }));

    // The key 2:1 is already present, so this replaces its properties and the size stays at 3.
    set.insert(relation(2, 1, true));
    EXPECT_EQ(set.size(), 3);
    EXPECT_TRUE(set.value(2, 1).properties().isPinned());
    // A pair that is not in the set gives a null relation, and removing it changes nothing.
    EXPECT_TRUE(set.value(2, 9).isNull());
    set.remove(2, 9);
    EXPECT_EQ(set.size(), 3);

    // User 2 has two relations but is listed once.
    EXPECT_EQ(set.userIds().list(), (QList<qint64> { 1, 2 }));
    EXPECT_EQ(set.roomIds().list(), (QList<qint64> { 1, 5, 9 }));
    // Turns the set round, from each room to the users related to it.
    const QMap<qint64, FlatSet<qint64>> byRoom = set.userIdsByRoomId();
    EXPECT_EQ(byRoom.keys(), (QList<qint64> { 1, 5, 9 }));
    EXPECT_EQ(byRoom.value(1).list(), QList<qint64> { 2 });
    EXPECT_EQ(byRoom.value(5).list(), QList<qint64> { 2 });
    EXPECT_EQ(byRoom.value(9).list(), QList<qint64> { 1 });

    // The list constructor sorts too, and it folds the repeated 2:5 into one entry.
    const UserToRoomRelationSet fromList(QList<UserToRoomRelation> { relation(2, 5), relation(1, 9), relation(2, 5) });
    EXPECT_EQ(pairsOf(fromList), (QList<QPair<qint64, qint64>> { { 1, 9 }, { 2, 5 } }));

    set.remove(1, 9);
    EXPECT_EQ(pairsOf(set), (QList<QPair<qint64, qint64>> { { 2, 1 }, { 2, 5 } }));
}

TEST(UserToRoomRelationSetTest, TextForm)
{
    UserToRoomRelationSet set;
    set.insert(relation(3, 10));
    EXPECT_EQ(set.toString(),
        QStringLiteral("UserToRoomRelationSet[3:10:UserToRoomRelationProperties[m_isModerator=false, "
                       "m_isArchived=false, m_isPinned=false, m_isNotificationsMuted=false, "
                       "m_personalRoomPermissions=")
            + RoomPermissions().toString() + QStringLiteral("]]"));
}

TEST(UserToRoomRelationPropertiesTest, RoundTripsAndDefaults)
{
    LogCapture log;
    ArgMap permissions;
    // Key 24 is the one canCreateMeetings reads, as the check after the round trip shows.
    permissions.setInt8(24, PermissionState::Granted);
    const UserToRoomRelationProperties properties(
        true, false, true, true, RoomPermissions::fromByteArray(permissions.toByteArray()));
    const UserToRoomRelationProperties read = UserToRoomRelationProperties::fromByteArray(properties.toByteArray());
    EXPECT_EQ(read.toString(), properties.toString());
    EXPECT_EQ(read.personalRoomPermissions().canCreateMeetings(), PermissionState::Granted);
    for (const QByteArray& bytes :
        { UserToRoomRelationProperties().toByteArray(), QByteArray(), QByteArray("\x09", 1) }) {
        EXPECT_EQ(
            UserToRoomRelationProperties::fromByteArray(bytes).toString(), UserToRoomRelationProperties().toString());
    }
    EXPECT_EQ(log.count(), 0);
    EXPECT_TRUE(UserToRoomRelation().isNull());
}

// Properties written once per kind give the bytes of each written alone, also past the kinds
// kept, and so does the checksum of a chart whose members have twice as many kinds.
TEST(UsersToRoomsChartTest, PropertiesWrittenOncePerKindAreEachOnesBytes)
{
    QList<UserToRoomRelationProperties> kinds;
    // The five low bits of i choose the four flags and the permissions, giving 32 distinct kinds.
    // For i = 21, binary 10101, the relation is moderator and pinned with all permissions granted.
    for (int i = 0; i < 32; ++i) {
        kinds.append(UserToRoomRelationProperties((i & 1) != 0, (i & 2) != 0, (i & 4) != 0, (i & 8) != 0,
            (i & 16) != 0 ? RoomPermissions::allGranted() : RoomPermissions()));
    }
    RelationPropertiesBytes written;
    UserToRoomRelationSet relations;
    QByteArray body;
    for (int userId = 1; userId <= 80; ++userId) {
        // 7 and 32 share no factor, so 32 users in a row meet 32 different kinds, and 80 users
        // meet each kind at least twice. Users 1 and 33 both get kind 7.
        const UserToRoomRelationProperties& properties = kinds.at((userId * 7) % kinds.size());
        EXPECT_EQ(written.of(properties), properties.toByteArray());
        relations.insert(UserToRoomRelation(userId, 10, properties));
    }
    // The expected bytes follow the set's own order: user id, room id, then the properties with no
    // length before them.
    for (const UserToRoomRelation& relation : relations) {
        ByteArrayWriter::appendInt64(&body, relation.userId());
        ByteArrayWriter::appendInt64(&body, relation.roomId());
        body += relation.properties().toByteArray();
    }
    const UsersToRoomsChart chart(1, { { 1, 5 } }, { { 10, 6 } }, relations);
    QByteArray maps;
    // The pairs come before the relations, users first: user 1 with 5, then room 10 with 6. The
    // target user id is no separate item in this body.
    for (const qint64 value : { 1, 5, 10, 6 }) {
        ByteArrayWriter::appendInt64(&maps, value);
    }
    EXPECT_EQ(chart.checksumBody(), maps + body);
    // A body that was computed beforehand must lead to the same checksum as letting the chart
    // build it itself.
    EXPECT_EQ(chart.checksumWithBody(chart.checksumBody()), chart.checksum());
}

TEST(UsersToRoomsChartTest, ChecksumIsByteExact)
{
    // 01 and the null chart's eight zero bytes of target user id.
    EXPECT_EQ(UsersToRoomsChart().checksum(), QByteArray::fromHex("80e331473af6cb0cd7ae6f75793070cfbc4d642b"));

    UserToRoomRelationSet relations;
    relations.insert(
        UserToRoomRelation(3, 10, UserToRoomRelationProperties(true, false, false, false, RoomPermissions())));
    relations.insert(relation(7, 10));
    const UsersToRoomsChart chart(7, { { 3, 30 }, { 7, 70 } }, { { 10, 1000 } }, relations);
    // A change in the order, width or content of the bytes that go into the checksum shows up here
    // as a different value.
    EXPECT_EQ(chart.checksum(), QByteArray::fromHex("caf896698acbac4878c0fddf014d80cc1a2f0346"));

    // Differs from relations in one flag of one relation, with the same ids and times, so the
    // checksum has to cover the properties as well.
    UserToRoomRelationSet pinned = relations;
    pinned.insert(relation(7, 10, true));
    EXPECT_NE(UsersToRoomsChart(7, { { 3, 30 }, { 7, 70 } }, { { 10, 1000 } }, pinned).checksum(), chart.checksum());

    EXPECT_EQ(chart.toString(),
        QStringLiteral("UsersToRoomsChart[m_targetUserId=7, m_userIdToLastModifiedPairs.size()=2, "
                       "m_roomIdToLastModifiedPairs.size()=1, m_userToRoomRelations.size()=2]"));
    EXPECT_EQ(UsersToRoomsChart().toString(), QStringLiteral("UsersToRoomsChart[Null]"));
}

} // namespace
