/*
 * Checks the sums of run times kept per key: repeated adds merge into one entry, sortedEntries()
 * puts the largest total first, and clear() forgets earlier sums.
 */
#include "ExecutionTimeStats.h"

#include <gtest/gtest.h>

namespace {

TEST(ExecutionTimeStatsTest, CountsTotalsAndOrder)
{
    ExecutionTimeStats stats;
    EXPECT_TRUE(stats.sortedEntries().isEmpty());

    // Key 3 adds up to 500 + 3000000 = 3000500 and so comes before 9 and 7. Milliseconds are whole
    // millions, rounded down: 1999999 gives 1, 2000000 gives 2.
    stats.add(7, 1999999);
    stats.add(3, 500);
    stats.add(9, 2000000);
    stats.add(3, 3000000);

    const QList<const ExecutionTimeStats::Entry*> entries = stats.sortedEntries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0)->key(), 3);
    EXPECT_EQ(entries.at(0)->count(), 2);
    EXPECT_EQ(entries.at(0)->totalTime(), 3000500);
    EXPECT_EQ(entries.at(0)->totalTimeInMillis(), 3);
    EXPECT_EQ(entries.at(1)->key(), 9);
    EXPECT_EQ(entries.at(1)->totalTimeInMillis(), 2);
    EXPECT_EQ(entries.at(2)->key(), 7);
    EXPECT_EQ(entries.at(2)->count(), 1);
    EXPECT_EQ(entries.at(2)->totalTimeInMillis(), 1);

    stats.clear();
    EXPECT_TRUE(stats.sortedEntries().isEmpty());
    stats.add(3, 10);
    ASSERT_EQ(stats.sortedEntries().size(), 1);
    EXPECT_EQ(stats.sortedEntries().first()->count(), 1);
    EXPECT_EQ(stats.sortedEntries().first()->totalTime(), 10);
    // Runs counted elsewhere come as one count and their total.
    stats.add(3, 90, 4);
    EXPECT_EQ(stats.sortedEntries().first()->count(), 5);
    EXPECT_EQ(stats.sortedEntries().first()->totalTime(), 100);
}

TEST(ExecutionTimeStatsTest, MillisTruncateTowardZero)
{
    ExecutionTimeStats::Entry entry(1);
    entry.add(-1999999);
    // Division drops the fraction, so -1.999999 becomes -1, not -2.
    EXPECT_EQ(entry.totalTimeInMillis(), -1);
}

} // namespace
