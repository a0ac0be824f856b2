/*
 * Checks the containers that keep their contents sorted and free of repeats: FlatSet for plain
 * values and enumerations, and RoomSet for records ordered by id. The tests insert, replace and
 * remove at the front, in the middle and at the back, since a sorted array goes wrong most easily
 * at its ends. They also cover absent values, empty sets and copies that share data. The last test
 * covers the joining of ids into text, which keeps the order of its list.
 */
#include "FlatSet.h"
#include "JoinIdsWithCommas.h"
#include "PermissionState.h"
#include "RoomSet.h"
#include "UserSet.h"

#include <gtest/gtest.h>

namespace {

// Only the id and the name vary between the rooms; the id decides the place in the set, and the
// name shows which record is stored under it.
Room setRoom(qint64 roomId, const QString& name = QString())
{
    return Room(roomId, RoomType::Public, name, RoomProperties(), 0, 0);
}

QList<qint64> idsOf(const RoomSet& set)
{
    return set.roomIds().list();
}

TEST(FlatSetTest, IsSortedWithoutRepeats)
{
    FlatSet<qint64> set(QList<qint64> { 3, 1, 3, 2 });
    EXPECT_EQ(set.list(), (QList<qint64> { 1, 2, 3 }));
    // Inserting 2 again changes nothing, while 0, 9 and 5 land at the front, at the back and in
    // between.
    set.insert(2);
    set.insert(0);
    set.insert(9);
    set.insert(5);
    EXPECT_EQ(set.list(), (QList<qint64> { 0, 1, 2, 3, 5, 9 }));
    // remove tells whether the value was there: 4 never was, 0 was.
    EXPECT_FALSE(set.remove(4));
    EXPECT_TRUE(set.remove(0));
    EXPECT_TRUE(set.contains(5));
    EXPECT_FALSE(set.contains(4));
    EXPECT_EQ(set.list(), (QList<qint64> { 1, 2, 3, 5, 9 }));
    EXPECT_TRUE(FlatSet<qint64>().list().isEmpty());
}

// Empty sets hold no data at all; comparing them must not touch it (the sanitizers watch).
TEST(FlatSetTest, EqualityHoldsForEmptySetsAndComparesContentsOtherwise)
{
    EXPECT_TRUE(FlatSet<qint64>() == FlatSet<qint64>());
    EXPECT_TRUE(FlatSet<qint64>() == FlatSet<qint64>(QList<qint64>()));
    EXPECT_FALSE(FlatSet<qint64>() == FlatSet<qint64>({ 1 }));
    EXPECT_FALSE(FlatSet<qint64>({ 1 }) == FlatSet<qint64>());
    EXPECT_TRUE(FlatSet<qint64>({ 2, 1 }) == FlatSet<qint64>({ 1, 2 }));
    EXPECT_FALSE(FlatSet<qint64>({ 1, 2 }) == FlatSet<qint64>({ 1, 3 }));
}

TEST(FlatSetTest, OrdersEnumerationsByNumber)
{
    // Denied comes first although it is listed after Inherited, and the second Inherited is
    // dropped.
    const FlatSet<PermissionState> set { PermissionState::Inherited, PermissionState::Denied,
        PermissionState::Inherited };
    EXPECT_EQ(set.list(), (QList<PermissionState> { PermissionState::Denied, PermissionState::Inherited }));
}

TEST(SortedRecordSetTest, InsertKeepsIdOrderAndReplacesEqualIds)
{
    RoomSet set;
    for (const qint64 id : { 5, 1, 3 }) {
        set.insert(setRoom(id));
    }
    EXPECT_EQ(idsOf(set), (QList<qint64> { 1, 3, 5 }));

    // Replacing the last, a middle and the first record leaves the count unchanged.
    for (const qint64 id : { 5, 3, 1 }) {
        set.insert(setRoom(id, QStringLiteral("new")));
        EXPECT_EQ(set.size(), 3);
        EXPECT_EQ(set.value(id).roomName(), QStringLiteral("new"));
    }
    set.insert(setRoom(2));
    set.insert(setRoom(0));
    EXPECT_EQ(idsOf(set), (QList<qint64> { 0, 1, 2, 3, 5 }));

    // Removing an id that is not in the set is harmless and leaves the size at 5.
    set.remove(4);
    EXPECT_EQ(set.size(), 5);
    set.remove(2);
    EXPECT_EQ(idsOf(set), (QList<qint64> { 0, 1, 3, 5 }));
    // A lookup that finds nothing returns a null room, whether the id falls between stored ids,
    // below the first one or into an empty set.
    EXPECT_TRUE(set.value(2).isNull());
    EXPECT_TRUE(set.value(-1).isNull());
    EXPECT_TRUE(RoomSet().value(1).isNull());
}

TEST(SortedRecordSetTest, FromUnorderedListKeepsOneRecordPerId)
{
    // Id 4 occurs twice with different names. The test requires that one of them remains, but not
    // which one.
    const RoomSet set(
        QList<Room> { setRoom(9), setRoom(4, QStringLiteral("a")), setRoom(1), setRoom(4, QStringLiteral("b")) });
    EXPECT_EQ(idsOf(set), (QList<qint64> { 1, 4, 9 }));
    EXPECT_EQ(set.size(), 3);
}

TEST(FlatSetTest, IntersectsWhenOneValueIsShared)
{
    // The shared value is the last of rooms in one case and the first in another. The values 4, 8
    // and 13 lie between and beyond those of rooms without meeting them. Both directions are asked
    // because the answer must not depend on which set is searched.
    const FlatSet<qint64> rooms { 3, 7, 12 };
    const struct {
        FlatSet<qint64> other;
        bool intersects;
    } cases[] = { { { 12 }, true }, { { 1, 3 }, true }, { { 4, 8, 13 }, false }, { {}, false } };
    for (const auto& c : cases) {
        EXPECT_EQ(rooms.intersects(c.other), c.intersects) << c.other.list().size();
        EXPECT_EQ(c.other.intersects(rooms), c.intersects);
    }
}

TEST(FlatSetTest, RemoveAllTakesThePresentValuesWhereverTheyLie)
{
    // Every case starts from 1, 2, 3, 5, 8, 9. In "some absent" 3 and 8 go, while 0, 4 and 10
    // match nothing, which leaves 1, 2, 5, 9.
    const struct {
        const char* name;
        FlatSet<qint64> values;
        QList<qint64> left;
    } cases[] = {
        { "a run at the front", { 1, 2, 3 }, { 5, 8, 9 } },
        { "a run at the back", { 8, 9 }, { 1, 2, 3, 5 } },
        { "a run between", { 3, 5 }, { 1, 2, 8, 9 } },
        { "scattered", { 2, 5, 9 }, { 1, 3, 8 } },
        { "some absent", { 0, 3, 4, 8, 10 }, { 1, 2, 5, 9 } },
        { "all", { 1, 2, 3, 5, 8, 9 }, {} },
        { "none present", { 4, 6 }, { 1, 2, 3, 5, 8, 9 } },
        { "nothing", {}, { 1, 2, 3, 5, 8, 9 } },
    };
    for (const auto& c : cases) {
        FlatSet<qint64> set { 1, 2, 3, 5, 8, 9 };
        // This copy is taken before removeAll so that the size check below would catch a removal
        // that reached data shared between the two sets.
        const FlatSet<qint64> shared = set;
        set.removeAll(c.values);
        // Compared as sets: two empty lists' comparison would hand memcmp a null pointer.
        EXPECT_TRUE(set == FlatSet<qint64>(c.left)) << c.name;
        EXPECT_EQ(set.size(), c.left.size()) << c.name;
        // A copy made before keeps what it had.
        EXPECT_EQ(shared.size(), 6) << c.name;
    }
}

TEST(JoinIdsWithCommasTest, JoinsInListOrder)
{
    EXPECT_EQ(joinIdsWithCommas({ 7, 3, 12 }, 10), QStringLiteral("7,3,12"));
    // The second argument is the number base: 255 in base 16 becomes ff, and a negative id keeps
    // its minus sign.
    EXPECT_EQ(joinIdsWithCommas({ -1, 255 }, 16), QStringLiteral("-1,ff"));
    EXPECT_EQ(joinIdsWithCommas({}, 10), QString());
}

} // namespace
