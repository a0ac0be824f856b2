/*
 * Tests a stored item whose bytes mean different things depending on its data type: a map of read
 * times, or a room with a period whose history is to be cleared. The typed setters write both the
 * type and the bytes, and the typed getters check the type before they decode. Round trips are
 * compared with byte forms built by hand, and wrong types or malformed bytes must yield an empty
 * map or false with one critical log line.
 */
#include "LocalDataItem.h"

#include "ArgList.h"

#include "EnumerationTestCase.h"
#include "LogCapture.h"
#include "TestPrinters.h"
#include "TimeRange.h"

#include <gtest/gtest.h>

namespace {

using ReadTimestamps = QMap<qint64, qint64>;

// Puts the bytes into the item directly instead of through the setter, so malformed data can reach
// the getter.
LocalDataItem readTimestampsItem(const QByteArray& data)
{
    return LocalDataItem(3, LocalDataItemDataType::TextMessagesReadTimestamps, data);
}

// The two lists are parallel: the time at a position belongs to the id at the same position.
// Lengths are not compared here, which lets a test build a mismatched pair.
QByteArray blob(const QList<qint64>& ids, const QList<qint64>& times)
{
    ArgList args;
    args.appendInt64List(ids);
    args.appendInt64List(times);
    return args.toByteArray();
}

// The undefined numbers lie on both sides of the range 0 to 3, which has no gaps.
INSTANTIATE_TEST_SUITE_P(LocalData, EnumerationTest,
    testing::Values(makeEnumerationCase<LocalDataItemDataType>("LocalDataItemDataType", { 0, 1, 2, 3 },
        { "Undefined", "TextMessagesReadTimestamps", "StorageCache", "PendingChatHistoryClearing" }, { -1, 4 },
        LocalDataItemDataType::Undefined, "Unexpected value:")),
    enumerationCaseName);

TEST(LocalDataItemTest, NullItem)
{
    const LocalDataItem null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.localDataItemId(), 0);
    EXPECT_EQ(null.dataType(), LocalDataItemDataType::Undefined);
    EXPECT_TRUE(null.data().isEmpty());
    // The null item has no "[Null]" form; it prints like an item of type Undefined. For types
    // other than the read times, neither the id nor the bytes are printed, as the StorageCache
    // item below shows.
    EXPECT_EQ(null.toString(), QStringLiteral("LocalDataItem[m_dataType.name()=Undefined]"));
    EXPECT_EQ(LocalDataItem(5, LocalDataItemDataType::StorageCache, QByteArray("x")).toString(),
        QStringLiteral("LocalDataItem[m_dataType.name()=StorageCache]"));
}

TEST(LocalDataItemTest, ReadTimestampsAreTwoListsInIdOrder)
{
    LogCapture log;
    // Starts with another type and old bytes, so the setter has to replace both while keeping id
    // 4.
    LocalDataItem item(4, LocalDataItemDataType::StorageCache, QByteArray("old"));
    const ReadTimestamps map { { 12, 5100 }, { 10, 5000 } };
    item.setDataAsTextMessagesReadTimestamps(map);
    EXPECT_FALSE(item.isNull());
    EXPECT_EQ(item.localDataItemId(), 4);
    EXPECT_EQ(item.dataType(), LocalDataItemDataType::TextMessagesReadTimestamps);
    // The map was written with 12 first, but QMap iterates in key order, so the lists come out as
    // {10, 12} and {5000, 5100}.
    EXPECT_EQ(item.data(), blob({ 10, 12 }, { 5000, 5100 }));
    EXPECT_EQ(item.dataAsTextMessagesReadTimestamps(), map);
    EXPECT_EQ(item.toString(),
        QStringLiteral("LocalDataItem[m_dataType.name()=TextMessagesReadTimestamps, textMessageIds={10,12}, "
                       "readTimestamps={5000,5100}]"));

    // An empty map is stored as two empty lists, not as empty bytes. The difference matters,
    // because the getter reports empty bytes as wrong args.
    item.setDataAsTextMessagesReadTimestamps({});
    EXPECT_EQ(item.data(), blob({}, {}));
    EXPECT_TRUE(item.dataAsTextMessagesReadTimestamps().isEmpty());
    EXPECT_EQ(log.count(), 0);

    // The setter leaves the null state alone.
    LocalDataItem null;
    null.setDataAsTextMessagesReadTimestamps(map);
    EXPECT_TRUE(null.isNull());
}

TEST(LocalDataItemTest, RepeatedIdKeepsItsFirstTime)
{
    LogCapture log;
    // The first time for an id wins: {7, 7} with {1, 2} gives 7 with time 1. Plain repeated
    // inserts into a QMap would keep the last one instead.
    EXPECT_EQ(
        readTimestampsItem(blob({ 7, 7 }, { 1, 2 })).dataAsTextMessagesReadTimestamps(), (ReadTimestamps { { 7, 1 } }));
    // With ids {9, 3, 9, 3} and times {1, 2, 3, 4}, the first two pairs count, so 9 has time 1 and
    // 3 has time 2. The repeats are dropped silently.
    EXPECT_EQ(readTimestampsItem(blob({ 9, 3, 9, 3 }, { 1, 2, 3, 4 })).dataAsTextMessagesReadTimestamps(),
        (ReadTimestamps { { 3, 2 }, { 9, 1 } }));
    EXPECT_EQ(log.count(), 0);

    ArgList extra;
    extra.appendInt64List({ 1 });
    extra.appendInt64List({ 2 });
    // An item after the two lists is ignored without a log line.
    extra.appendString(QStringLiteral("ignored"));
    EXPECT_EQ(
        readTimestampsItem(extra.toByteArray()).dataAsTextMessagesReadTimestamps(), (ReadTimestamps { { 1, 2 } }));
    EXPECT_EQ(log.count(), 0);
}

TEST(LocalDataItemTest, UnreadableMapLogsOnceAndReadsEmpty)
{
    ArgList oneList;
    oneList.appendInt64List({ 1 });
    ArgList wrongType;
    wrongType.appendInt64List({ 1 });
    wrongType.appendInt64(2);
    // Two ids with three times cannot be paired up. The getter rejects the whole blob instead of
    // using the pairs that do match.
    ArgList lengths23;
    lengths23.appendInt64List({ 1, 2 });
    lengths23.appendInt64List({ 1, 2, 3 });
    // The first case holds readable lists under the wrong type, so the type alone must stop the
    // read. Bytes that cannot be parsed and empty bytes both log the text of an empty ArgList, so
    // the log line does not tell these two apart.
    const struct {
        LocalDataItem item;
        QString expectedLog;
    } cases[] = {
        { LocalDataItem(1, LocalDataItemDataType::StorageCache, blob({ 1 }, { 2 })),
            QStringLiteral("Wrong data type: \"StorageCache\"") },
        { LocalDataItem(), QStringLiteral("Wrong data type: \"Undefined\"") },
        { readTimestampsItem(QByteArray("\x09", 1)), QStringLiteral("Wrong args: \"%1\"").arg(ArgList().toString()) },
        { readTimestampsItem(QByteArray()), QStringLiteral("Wrong args: \"%1\"").arg(ArgList().toString()) },
        { readTimestampsItem(oneList.toByteArray()), QStringLiteral("Wrong args: \"%1\"").arg(oneList.toString()) },
        { readTimestampsItem(wrongType.toByteArray()), QStringLiteral("Wrong args: \"%1\"").arg(wrongType.toString()) },
        { readTimestampsItem(lengths23.toByteArray()), QStringLiteral("Wrong args: \"%1\"").arg(lengths23.toString()) },
    };
    for (const auto& c : cases) {
        LogCapture log;
        // Kept to show that a failed read leaves the stored bytes as they were.
        const QByteArray before = c.item.data();
        EXPECT_TRUE(c.item.dataAsTextMessagesReadTimestamps().isEmpty()) << c.expectedLog.toStdString();
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { c.expectedLog });
        EXPECT_EQ(c.item.data(), before);
    }

    // Printing reads the map, so a bad blob logs and prints empty lists.
    LogCapture log;
    EXPECT_EQ(readTimestampsItem(lengths23.toByteArray()).toString(),
        QStringLiteral("LocalDataItem[m_dataType.name()=TextMessagesReadTimestamps, textMessageIds={}, "
                       "readTimestamps={}]"));
    // The text needs both the ids and the times, yet just one line is logged, so printing must
    // decode the map once and use it for both.
    EXPECT_EQ(log.count(), 1);
}

// A pending clearing is the room and the period's two ends; anything else reads as nothing.
TEST(LocalDataItemTest, PendingChatHistoryClearingIsTheRoomAndThePeriod)
{
    // As with the read times, the item starts with another type and other bytes, and the setter
    // must replace both.
    LocalDataItem item(6, LocalDataItemDataType::StorageCache, QByteArray("old"));
    item.setDataAsPendingChatHistoryClearing(42, TimeRange(1000, 2000));
    EXPECT_EQ(item.dataType(), LocalDataItemDataType::PendingChatHistoryClearing);
    // The stored form is three int64 values in the order room id, start, end.
    ArgList expected;
    expected.appendInt64(42);
    expected.appendInt64(1000);
    expected.appendInt64(2000);
    EXPECT_EQ(item.data(), expected.toByteArray());
    // The getter reports success through its return value and writes the room and the period
    // through pointers, so these are meaningful only after it returned true.
    qint64 roomId = 0;
    TimeRange period;
    ASSERT_TRUE(item.dataAsPendingChatHistoryClearing(&roomId, &period));
    EXPECT_EQ(roomId, 42);
    EXPECT_EQ(period.start(), 1000);
    EXPECT_EQ(period.end(), 2000);

    // Lacks the end of the period; two of the three numbers are not accepted as a partial result.
    ArgList tooShort;
    tooShort.appendInt64(42);
    tooShort.appendInt64(1000);
    // The first entry carries the valid bytes from above under another type, so only the type can
    // be the reason for the refusal. The others have the right type but too few numbers, lists
    // where numbers belong, or a single byte.
    const struct {
        const char* name;
        LocalDataItem item;
    } unreadable[] = {
        { "another type", LocalDataItem(6, LocalDataItemDataType::StorageCache, expected.toByteArray()) },
        { "two numbers", LocalDataItem(6, LocalDataItemDataType::PendingChatHistoryClearing, tooShort.toByteArray()) },
        { "lists", LocalDataItem(6, LocalDataItemDataType::PendingChatHistoryClearing, blob({ 42 }, { 1 })) },
        { "no list at all", LocalDataItem(6, LocalDataItemDataType::PendingChatHistoryClearing, QByteArray("\x01")) },
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(c.item.dataAsPendingChatHistoryClearing(&roomId, &period));
        // Only the number of critical lines is checked, not their wording, so the messages may
        // change without breaking this test.
        EXPECT_EQ(log.texts(QtCriticalMsg).size(), 1);
    }
}

} // namespace
