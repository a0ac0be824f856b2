/*
 * Checks the byte form of ArgMap and the rules of its setters and getters. A map is written as a
 * flat ArgList of pairs: an Int16 key, then a byte array that is itself a list of exactly one
 * item. Reading takes the same path back. Fixed hex strings pin the format, since a round trip
 * alone would also pass if writer and reader changed together.
 */
#include "ArgMap.h"

#include "TestBytes.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(ArgMapTest, ByteFormExample)
{
    ArgMap map;
    map.setBool(1, true);
    // Tag 04 with 01 00 is key 1, low byte first; tag 18 with 02 00 00 00 announces two value
    // bytes; 01 01 is the inner list with the Bool.
    EXPECT_EQ(map.toByteArray(), bytesFromHex("04 01 00 18 02 00 00 00 01 01"));
    EXPECT_TRUE(ArgMap().toByteArray().isEmpty());
    ArgMap empty;
    EXPECT_TRUE(ArgMap::fromByteArray(QByteArray(), &empty));
    EXPECT_TRUE(empty.isEmpty());
}

TEST(ArgMapTest, KeysAreWrittenInAscendingSignedOrder)
{
    ArgMap map;
    map.setInt8(5, 1);
    map.setInt8(-2, 2);
    map.setInt8(0, 3);
    ArgList list;
    ASSERT_TRUE(ArgList::fromByteArray(map.toByteArray(), &list));
    QList<qint16> keys;
    // Keys sit at even indexes, hence the step of 2. Compared as unsigned, -2 would count as 65534
    // and come last.
    for (qint64 i = 0; i < list.count(); i += 2) {
        qint16 key = 0;
        ASSERT_TRUE(list.getInt16(i, &key));
        keys << key;
    }
    EXPECT_EQ(keys, (QList<qint16> { -2, 0, 5 }));
}

TEST(ArgMapTest, RejectsMalformedBytesAndKeepsTarget)
{
    const char* bad[] = {
        "04 01 00 18 02 00 00 00 01 01 04 02 00", // odd item count
        "05 01 00 18 02 00 00 00 01 01", // UInt16 key
        "04 01 00 1A 02 00 00 00 01 01", // String value
        "04 01 00 18 04 00 00 00 01 01 01 00", // value of two items
        "04 01 00 18 00 00 00 00", // value of no items
        "04 01 00 18 02 00 00 00 06 01", // value bytes are no list
        "04 01", // not a list
    };
    for (const char* bytes : bad) {
        ArgMap map;
        // A marker entry: a failed read must neither remove it nor add pairs parsed before the bad
        // item, such as key 1 in the first row.
        map.setInt32(9, 9);
        EXPECT_FALSE(ArgMap::fromByteArray(bytesFromHex(bytes), &map)) << bytes;
        EXPECT_EQ(map.getInt32(9, 0), 9);
        EXPECT_EQ(map.size(), 1);
    }
}

TEST(ArgMapTest, LastPairWinsAndOldEntriesAreDropped)
{
    ArgMap map;
    map.setString(100, QStringLiteral("old"));
    ASSERT_TRUE(ArgMap::fromByteArray(bytesFromHex("04 03 00 18 02 00 00 00 02 01"
                                                   "04 03 00 18 02 00 00 00 02 02"),
        &map));
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.getInt8(3, 0), 2);
    EXPECT_FALSE(map.contains(100));
}

TEST(ArgMapTest, GettersAreTypeExact)
{
    ArgMap map;
    map.setInt32(7, 5);
    qint64 wide = 11;
    // The stored Int32 is not widened: the try form leaves its target at 11, and the plain getter
    // returns the caller's default.
    EXPECT_FALSE(map.tryGetInt64(7, &wide));
    EXPECT_EQ(wide, 11);
    EXPECT_EQ(map.getInt64(7, -1), -1);
    map.setInt64(7, 6); // replaces whatever type was there
    EXPECT_TRUE(map.tryGetInt64(7, &wide));
    EXPECT_EQ(wide, 6);
    EXPECT_EQ(map.getInt64(7, -1), 6);
    EXPECT_EQ(map.getInt32(7, -1), -1);
    EXPECT_EQ(map.getString(8, QStringLiteral("d")), QStringLiteral("d"));
}

TEST(ArgMapTest, EveryValueTypeRoundTrips)
{
    ArgMap map;
    map.setBool(1, true);
    map.setInt8(2, -8);
    map.setInt32(3, -32);
    map.setInt64(4, -64);
    map.setInt64List(5, { 1, 2 });
    map.setByteArray(6, "bytes");
    map.setString(7, QStringLiteral("text"));
    map.setStringList(8, { QStringLiteral("a"), QStringLiteral("b") });
    ArgMap read;
    ASSERT_TRUE(ArgMap::fromByteArray(map.toByteArray(), &read));
    EXPECT_TRUE(read.getBool(1, false));
    EXPECT_EQ(read.getInt8(2, 0), -8);
    EXPECT_EQ(read.getInt32(3, 0), -32);
    EXPECT_EQ(read.getInt64(4, 0), -64);
    EXPECT_EQ(read.getInt64List(5, {}), (QList<qint64> { 1, 2 }));
    EXPECT_EQ(read.getByteArray(6, {}), QByteArray("bytes"));
    EXPECT_EQ(read.getString(7, {}), QStringLiteral("text"));
    EXPECT_EQ(read.getStringList(8, {}), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(read.toByteArray(), map.toByteArray());
}

TEST(ArgMapTest, UnknownValueTypesSurviveARoundTrip)
{
    // Length 9 is one tag byte plus the eight bytes of 1.5, which must come back unchanged.
    const QByteArray bytes = bytesFromHex("04 01 00 18 09 00 00 00 0B 00 00 00 00 00 00 F8 3F"); // a Double
    ArgMap map;
    ASSERT_TRUE(ArgMap::fromByteArray(bytes, &map));
    EXPECT_EQ(map.toByteArray(), bytes);
    EXPECT_EQ(map.getInt64(1, -1), -1);
}

} // namespace
