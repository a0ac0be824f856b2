#include "LogRateLimiter.h"

#include <gtest/gtest.h>

// One line a second at most; each line that passes carries the count held back before it.
TEST(LogRateLimiterTest, OneLineAnIntervalWithTheCountHeldBack)
{
    LogRateLimiter limiter(1000);
    struct Step {
        qint64 now;
        bool allowed;
        qint64 suppressed;
    };
    const Step steps[] = {
        { 5000, true, 0 },
        { 5000, false, 0 },
        { 5999, false, 0 },
        { 6000, true, 2 },
        { 6500, false, 0 },
        { 9000, true, 1 },
        { 20000, true, 0 },
    };
    for (const Step& step : steps) {
        qint64 suppressed = -1;
        EXPECT_EQ(limiter.allowAt(step.now, &suppressed), step.allowed) << step.now;
        if (step.allowed) {
            EXPECT_EQ(suppressed, step.suppressed) << step.now;
        }
    }
}
