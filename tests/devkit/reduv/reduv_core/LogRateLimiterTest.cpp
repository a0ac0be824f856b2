#include "LogRateLimiter.h"
#include "EventLoopWait.h"
#include "LogCapture.h"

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

// A line of one place is written as qCritical() writes it, with its place; a burst from that place
// is one line at once and, when the interval ends, its last line with the count of the others,
// while another place's line is written at once all the same.
TEST(LimitedLogLineTest, APlaceWritesOneLineAnIntervalAsQtWouldWithItsPlace)
{
    LogCapture log;
    constexpr int kBurst = 50;
    int expectedLine = 0;
    for (int i = 0; i < kBurst; ++i) {
        // clang-format off
        expectedLine = __LINE__; REDUV_LIMITED_CRITICAL() << "Refused for" << QStringLiteral("bob") << i;
        // clang-format on
    }
    REDUV_LIMITED_WARNING().noquote() << "Another" << QStringLiteral("place");
    qCritical() << "Refused for" << QStringLiteral("bob") << 0;
    // Only this test's lines: an earlier test's held-back line may end its interval meanwhile.
    const auto ours = [&log] {
        QList<LogCapture::Entry> lines = log.entries();
        lines.removeIf([](const LogCapture::Entry& e) {
            return !e.text.startsWith(QStringLiteral("Refused for")) && e.text != QStringLiteral("Another place");
        });
        return lines;
    };
    const QList<LogCapture::Entry> first = ours();
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first.at(0).type, QtCriticalMsg);
    EXPECT_EQ(first.at(0).text, first.at(2).text);
    EXPECT_EQ(first.at(0).line, expectedLine);
    EXPECT_TRUE(first.at(0).function.contains(QStringLiteral("APlaceWritesOneLineAnIntervalAsQtWouldWithItsPlace")));
    EXPECT_TRUE(first.at(0).file.endsWith(QStringLiteral("LogRateLimiterTest.cpp")));
    EXPECT_EQ(first.at(1).type, QtWarningMsg);
    EXPECT_EQ(first.at(1).text, QStringLiteral("Another place"));

    ASSERT_TRUE(runUntil([&] { return ours().size() == 4; }, kGenerousWaitMs));
    const LogCapture::Entry last = ours().at(3);
    EXPECT_EQ(last.text,
        QStringLiteral("Refused for \"bob\" %1 (%2 more since the last such line)").arg(kBurst - 1).arg(kBurst - 2));
    EXPECT_EQ(last.line, expectedLine);
}
