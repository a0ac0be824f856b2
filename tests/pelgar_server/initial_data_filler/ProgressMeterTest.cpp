/*
 * Checks the progress line that ProgressMeter builds from its running count, the wanted total and
 * the elapsed time it is given.
 */
#include "ProgressMeter.h"

#include <gtest/gtest.h>

namespace {

using initial_data_filler_impl::ProgressMeter;

TEST(ProgressMeterTest, LineHasPercentageOnlyWithATotalAndRateOnlyWithElapsedTime)
{
    // The percentage covers the whole count, the rate just the current tick: 1 + 1249 of 10000 is
    // 12.50%, but 1249/sec. In the last row 3000000 * 1000 / 1001 is cut to 2997002, with a
    // product too large for 32 bits.
    const struct {
        int total;
        int createdBefore;
        int createdThisTick;
        qint64 elapsedMsec;
        const char* line;
    } cases[] = {
        { 10000, 1, 1249, 1000, "1250 (12.50%) users created; 1249/sec" },
        { 0, 0, 3, 1000, "3 users created; 3/sec" },
        { 4, 0, 4, 0, "4 (100.00%) users created;" },
        { 0, 0, 0, 0, "0 users created;" },
        { 3000000, 0, 3000000, 1001, "3000000 (100.00%) users created; 2997002/sec" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ProgressMeter meter(QStringLiteral("users"), c.total);
        for (int i = 0; i < c.createdBefore; ++i) {
            meter.countOne();
        }
        meter.startTick();
        for (int i = 0; i < c.createdThisTick; ++i) {
            meter.countOne();
        }
        EXPECT_EQ(meter.toString(c.elapsedMsec), QString::fromLatin1(c.line));
    }
}

} // namespace
