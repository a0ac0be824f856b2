#include "LogRateLimiter.h"
#include "EventLoopWait.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPair>

namespace {

// The lines a limiter wrote: which event each was, with the count it told.
struct WrittenLines {
    QList<QPair<int, qint64>> lines;

    LogRateLimiter::Write line(int event)
    {
        return [this, event](qint64 suppressed) { lines.append({ event, suppressed }); };
    }

    // Each event told once: by a line of its own or within a count.
    qint64 toldEvents() const
    {
        qint64 told = 0;
        for (const auto& line : lines) {
            told += 1 + line.second;
        }
        return told;
    }
};

} // namespace

// One line a second at most; each line that passes carries the count held back before it, and
// the end of an interval tells what it held back by the last such line.
TEST(LogRateLimiterTest, OneLineAnIntervalWithTheCountHeldBack)
{
    LogRateLimiter limiter(1000);
    WrittenLines written;
    struct Step {
        qint64 now;
        // A line handed over, or the end of an interval looked for when false.
        bool isLine;
        // The line written at this step: its event and count; -1 for none.
        int writtenEvent;
        qint64 suppressed;
    };
    const Step steps[] = {
        { 5000, true, 5000, 0 },
        { 5000, true, -1, 0 },
        { 5999, true, -1, 0 },
        { 5999, false, -1, 0 },
        { 6000, true, 6000, 2 },
        { 6500, true, -1, 0 },
        { 6700, true, -1, 0 },
        { 6999, false, -1, 0 },
        // The last held back tells the other.
        { 7000, false, 6700, 1 },
        // Which counts as a line that passed.
        { 7500, true, -1, 0 },
        { 7999, false, -1, 0 },
        { 9000, true, 9000, 1 },
        { 9500, false, -1, 0 },
        { 20000, false, -1, 0 },
        { 20000, true, 20000, 0 },
    };
    for (const Step& step : steps) {
        const qsizetype before = written.lines.size();
        if (step.isLine) {
            limiter.passAt(step.now, written.line(int(step.now)));
        } else {
            limiter.endIntervalAt(step.now);
        }
        if (step.writtenEvent < 0) {
            EXPECT_EQ(written.lines.size(), before) << step.now;
        } else {
            ASSERT_EQ(written.lines.size(), before + 1) << step.now;
            EXPECT_EQ(written.lines.last(), qMakePair(step.writtenEvent, step.suppressed)) << step.now;
        }
    }
}

// The end of an interval comes by itself in a thread with an event loop: a burst is told whole
// without a line after it, and the limiter may go before its interval ends.
TEST(LogRateLimiterTest, EndOfTheIntervalTellsABurstWithoutAnotherLine)
{
    constexpr int kBurst = 50;
    for (const bool outlivesTheLimiter : { false, true }) {
        WrittenLines written;
        {
            auto limiter = std::make_unique<LogRateLimiter>(100);
            for (int i = 0; i < kBurst; ++i) {
                limiter->pass(written.line(i));
            }
            if (!outlivesTheLimiter) {
                ASSERT_TRUE(runUntil([&] { return written.toldEvents() == kBurst; }));
            }
        }
        ASSERT_TRUE(runUntil([&] { return written.toldEvents() == kBurst; }));
        EXPECT_EQ(written.lines.last().first, kBurst - 1);
    }
}
