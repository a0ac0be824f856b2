/*
 * Tests the chart of one room's conversations: which messages are top-level, which replies belong
 * to each, and when each message was created. The first tests cover the byte form, a list of four
 * items whose last two are themselves encoded maps, including the tolerance for odd input and the
 * single log line for unreadable input. The later ones apply inserts, updates and deletions one
 * after another to a single chart, so their order matters, and then check that null charts and
 * messages of other rooms are refused.
 */
#include "DiscussionChart.h"
#include "DiscussionChartSerializer.h"
#include "TextMessage.h"

#include "ArgList.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using Discussions = QMap<qint64, FlatSet<qint64>>;
using CreationTimes = QMap<qint64, qint64>;

// Packs the chart's state into a tuple that gtest can compare in one go. isNull is part of it, so
// a null chart does not pass for an empty one.
auto membersOf(const DiscussionChart& chart)
{
    return std::make_tuple(chart.isNull(), chart.roomId(), chart.topLevelTextMessageIds().list(), chart.discussions(),
        chart.createdUtcMillisByTextMessageId());
}

// Room 3 with top-level messages 10 and 12, where 11 and 13 are replies to 10. Each time is ten
// times the id, which the byte form test relies on when it rebuilds the times in a loop.
DiscussionChart roomThreeChart()
{
    return DiscussionChart(3, { 10, 12 }, Discussions { { 10, { 11, 13 } } },
        CreationTimes { { 10, 100 }, { 11, 110 }, { 12, 120 }, { 13, 130 } });
}

// The tests pass parent id 0 for a top-level message and the parent's id for a reply. The creation
// time also serves as the modification time.
TextMessage messageOf(qint64 roomId, qint64 id, qint64 parentId, qint64 createdUtcMillis)
{
    return TextMessage(id, 1, roomId, parentId, TextMessageType::Regular, TextMarkupType::TextPlain, QString(),
        TextMessageProperties(), createdUtcMillis, createdUtcMillis);
}

// Writes the outer list by hand, in the order room id, top-level ids, discussions, times. The two
// maps are passed as raw bytes so that a test can also put in malformed ones.
QByteArray chartBytes(const QList<qint64>& topLevelIds, const QByteArray& discussions, const QByteArray& times)
{
    ArgList list;
    list.appendInt64(3);
    list.appendInt64List(topLevelIds);
    list.appendByteArray(discussions);
    list.appendByteArray(times);
    return list.toByteArray();
}

TEST(DiscussionChartTest, ByteFormNestsTheTwoMaps)
{
    // Both maps are flat lists of alternating keys and values in ascending key order: 10, {11, 13}
    // for the discussions and 10, 100, 11, 110 and so on for the times.
    ArgList discussions;
    discussions.appendInt64(10);
    discussions.appendInt64List({ 11, 13 });
    ArgList times;
    for (const qint64 id : { 10, 11, 12, 13 }) {
        times.appendInt64(id);
        times.appendInt64(id * 10);
    }
    const QByteArray expected = chartBytes({ 10, 12 }, discussions.toByteArray(), times.toByteArray());
    EXPECT_EQ(roomThreeChart().toByteArray(), expected);

    LogCapture log;
    EXPECT_EQ(membersOf(DiscussionChart::fromByteArray(expected)), membersOf(roomThreeChart()));

    // Without replies and times the last two items are empty byte arrays.
    const DiscussionChart bare(3, { 10 }, {}, {});
    EXPECT_EQ(bare.toByteArray(), chartBytes({ 10 }, QByteArray(), QByteArray()));
    EXPECT_EQ(membersOf(DiscussionChart::fromByteArray(bare.toByteArray())), membersOf(bare));

    // A null chart is written as no bytes at all, and no bytes read back as a null chart without a
    // log line, so empty input is not an error.
    EXPECT_TRUE(DiscussionChart().toByteArray().isEmpty());
    EXPECT_TRUE(DiscussionChart::fromByteArray(QByteArray()).isNull());
    EXPECT_EQ(log.count(), 0);
}

TEST(DiscussionChartTest, ReaderSortsIdsLetsLaterKeysWinAndIgnoresExtraItems)
{
    // Key 10 appears twice. The later list {14} replaces {13, 11, 13}; the two are not merged.
    ArgList discussions;
    discussions.appendInt64(10);
    discussions.appendInt64List({ 13, 11, 13 });
    discussions.appendInt64(10);
    discussions.appendInt64List({ 14 });
    ArgList list;
    list.appendInt64(3);
    list.appendInt64List({ 12, 10, 12 });
    list.appendByteArray(discussions.toByteArray());
    list.appendByteArray(QByteArray());
    // A fifth item, which the reader must skip without logging.
    list.appendString(QStringLiteral("later"));

    LogCapture log;
    const DiscussionChart read = DiscussionChart::fromByteArray(list.toByteArray());
    EXPECT_FALSE(read.isNull());
    EXPECT_EQ(read.topLevelTextMessageIds().list(), (QList<qint64> { 10, 12 }));
    EXPECT_EQ(read.discussions(), (Discussions { { 10, { 14 } } }));
    EXPECT_EQ(log.count(), 0);

    // Takes off the second pair, value and key, so that the first list is no longer hidden. It
    // then reads as {11, 13}, sorted and without the repeated 13.
    discussions.removeLast();
    discussions.removeLast();
    EXPECT_EQ(membersOf(DiscussionChart::fromByteArray(chartBytes({}, discussions.toByteArray(), QByteArray()))),
        membersOf(DiscussionChart(3, {}, Discussions { { 10, { 11, 13 } } }, {})));
}

TEST(DiscussionChartTest, UnreadableBytesGiveTheNullChartWithOneLine)
{
    // Three items, where the last key, 12, has no list after it; the reader therefore fails at
    // index 3.
    ArgList oddDiscussions;
    oddDiscussions.appendInt64(10);
    oddDiscussions.appendInt64List({ 11 });
    oddDiscussions.appendInt64(12);
    // The value at index 1 is an int32. The reader does not widen it to the qint64 it expects.
    ArgList wrongTime;
    wrongTime.appendInt64(10);
    wrongTime.appendInt32(100);
    // The outer list stops before the times, so index 3 is missing. An absent item is an error,
    // whereas an empty byte array there is valid.
    ArgList threeItems;
    threeItems.appendInt64(3);
    threeItems.appendInt64List({});
    threeItems.appendByteArray(QByteArray());
    const struct {
        QByteArray bytes;
        const char* logText;
    } cases[] = {
        { chartBytes({ 10 }, oddDiscussions.toByteArray(), QByteArray()), "\"Cannot read QList<qint64> by index 3\"" },
        { chartBytes({ 10 }, QByteArray(), wrongTime.toByteArray()), "\"Cannot read qint64 by index 1\"" },
        { chartBytes({ 10 }, QByteArray("\xFF", 1), QByteArray()), "\"Cannot create ArgList from QByteArray\"" },
        { threeItems.toByteArray(), "\"Cannot read QByteArray by index 3\"" },
        { QByteArray("\xFF", 1), "\"Cannot create ArgList from QByteArray\"" },
    };
    // A damaged inner map makes the whole chart null, not just that map. The fresh capture in each
    // round shows that exactly one critical line is logged per failure.
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_TRUE(DiscussionChart::fromByteArray(c.bytes).isNull()) << c.logText;
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { QString::fromLatin1(c.logText) });
    }

    // The lower-level readers leave the map alone on failure.
    Discussions kept { { 1, { 2 } } };
    LogCapture log;
    // The first pair, 10 with {11}, is readable, yet it must not reach the caller's map once the
    // second pair fails.
    EXPECT_FALSE(DiscussionChartSerializer::fromByteArray(oddDiscussions.toByteArray(), &kept));
    EXPECT_EQ(kept, (Discussions { { 1, { 2 } } }));
    CreationTimes times { { 1, 2 } };
    // Empty bytes count as a valid empty map: the call succeeds and the earlier entry 1 is gone.
    EXPECT_TRUE(DiscussionChartSerializer::fromByteArray(QByteArray(), &times));
    EXPECT_TRUE(times.isEmpty());
}

TEST(DiscussionChartTest, RepliesComeAndGoWithTheirEntry)
{
    DiscussionChart chart = roomThreeChart();
    LogCapture log;
    // The first reply to 12 creates its discussion entry. Message 15 itself must not show up among
    // the top-level ids.
    chart.onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(messageOf(3, 15, 12, 150));
    EXPECT_EQ(chart.topLevelTextMessageIds().list(), (QList<qint64> { 10, 12 }));
    EXPECT_EQ(chart.discussionTextMessageIds(12).list(), QList<qint64> { 15 });
    EXPECT_TRUE(chart.hasDiscussion(12));
    EXPECT_EQ(chart.createdUtcMillisByTextMessageId().value(15), 150);

    // A reply whose parent is not yet known makes the parent top-level.
    chart.onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(messageOf(3, 17, 16, 170));
    EXPECT_EQ(chart.topLevelTextMessageIds().list(), (QList<qint64> { 10, 12, 16 }));

    // Message 15 was the only reply, so the entry for 12 goes with it, while 12 stays top-level.
    chart.onTextMessageDeleted_usedByDiscussionChartCacheOnly(messageOf(3, 15, 12, 150));
    EXPECT_FALSE(chart.hasDiscussion(12));
    EXPECT_TRUE(chart.discussionTextMessageIds(12).isEmpty());
    EXPECT_FALSE(chart.createdUtcMillisByTextMessageId().contains(15));
    EXPECT_TRUE(chart.topLevelTextMessageIds().contains(12));

    // A top-level message deleted before its replies leaves their entry behind.
    chart.onTextMessageDeleted_usedByDiscussionChartCacheOnly(messageOf(3, 10, 0, 100));
    EXPECT_EQ(chart.topLevelTextMessageIds().list(), (QList<qint64> { 12, 16 }));
    EXPECT_EQ(chart.discussionTextMessageIds(10).list(), (QList<qint64> { 11, 13 }));
    // The entry for 10 outlives its parent until 11 and 13 are both deleted; an empty entry is not
    // kept.
    chart.onTextMessageDeleted_usedByDiscussionChartCacheOnly(messageOf(3, 11, 10, 110));
    chart.onTextMessageDeleted_usedByDiscussionChartCacheOnly(messageOf(3, 13, 10, 130));
    EXPECT_FALSE(chart.hasDiscussion(10));

    // An update replaces the creation time.
    chart.onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(messageOf(3, 12, 0, 999));
    EXPECT_EQ(chart.createdUtcMillisByTextMessageId().value(12), 999);
    EXPECT_EQ(log.count(), 0);
}

TEST(DiscussionChartTest, ModifiersRefuseNullChartsAndOtherRooms)
{
    // The message for the null chart has room id 0, so that the insert meets the null check and
    // not a mere difference of rooms.
    const struct {
        DiscussionChart chart;
        TextMessage textMessage;
        const char* logText;
    } cases[] = {
        { roomThreeChart(), messageOf(4, 15, 12, 150), "Wrong roomId" },
        { DiscussionChart(), messageOf(0, 15, 12, 150),
            "The modifier method cannot be called on a null DiscussionChart." },
    };
    for (const auto& c : cases) {
        // Insert and delete each get their own copy, leaving the case's chart as the reference for
        // "nothing changed".
        DiscussionChart inserted = c.chart;
        DiscussionChart deleted = c.chart;
        LogCapture log;
        inserted.onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(c.textMessage);
        // The delete uses a room id one higher than the chart's. As the null chart still logs the
        // text about being null, the null check must come before the room check.
        deleted.onTextMessageDeleted_usedByDiscussionChartCacheOnly(messageOf(c.chart.roomId() + 1, 11, 10, 110));
        EXPECT_EQ(membersOf(inserted), membersOf(c.chart)) << c.logText;
        EXPECT_EQ(membersOf(deleted), membersOf(c.chart)) << c.logText;
        // Two equal lines are expected, one from each refused call.
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList(2, QString::fromLatin1(c.logText)));
    }
}

} // namespace
