#include "EventLoopWait.h"
#include "GreenTimer.h"
#include "GreenTimerContext.h"

#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(GreenTimerTest, StartStopAndActivity)
{
    GreenTimer timer;
    EXPECT_FALSE(timer.isActive());
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    timer.start(60000);
    EXPECT_TRUE(timer.isActive());
    timer.start(60000);
    timer.stop();
    EXPECT_FALSE(timer.isActive()) << "a restart must leave a single schedule entry";
}

TEST(GreenTimerTest, ZeroIntervalFiresOncePerTick)
{
    struct Case {
        bool singleShot;
        bool activeInHandler;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        GreenTimer timer;
        timer.setSingleShot(c.singleShot);
        int fired = 0;
        bool activeInHandler = !c.activeInHandler;
        QObject::connect(&timer, &GreenTimer::timeout, [&] {
            ++fired;
            activeInHandler = timer.isActive();
        });
        timer.start(0);
        ASSERT_TRUE(runUntil([&] { return fired == 1; }));
        EXPECT_EQ(activeInHandler, c.activeInHandler);
        if (c.singleShot) {
            runFor(200);
            EXPECT_EQ(fired, 1);
            EXPECT_FALSE(timer.isActive());
        } else {
            // Ten more ticks take about 500 ms; one per tick, no bursts.
            const qint64 begin = GreenTimerContext::now();
            ASSERT_TRUE(runUntil([&] { return fired == 11; }));
            EXPECT_GE(GreenTimerContext::now() - begin, 400);
            timer.stop();
        }
    }
}

TEST(GreenTimerTest, SingleShotSetOnRunningPeriodicFiresOnceMore)
{
    GreenTimer timer;
    int fired = 0;
    QObject::connect(&timer, &GreenTimer::timeout, [&] { ++fired; });
    timer.start(0);
    timer.setSingleShot(true);
    ASSERT_TRUE(runUntil([&] { return fired == 1; }));
    EXPECT_FALSE(timer.isActive());
    runFor(150);
    EXPECT_EQ(fired, 1);
}

TEST(GreenTimerTest, IntervalChangeWaitsForNextArming)
{
    GreenTimer timer;
    int fired = 0;
    QObject::connect(&timer, &GreenTimer::timeout, [&] { ++fired; });
    timer.start(0);
    timer.setInterval(60000);
    ASSERT_TRUE(runUntil([&] { return fired == 1; })) << "the pending deadline must stay";
    runFor(150);
    EXPECT_EQ(fired, 1) << "the new interval applies after the firing";
    EXPECT_TRUE(timer.isActive());
}

TEST(GreenTimerTest, EqualDeadlinesFireLatestScheduledFirst)
{
    // Both deadlines are equal when both starts fall into the same millisecond.
    for (int attempt = 0; attempt < 100; ++attempt) {
        GreenTimer first;
        GreenTimer second;
        QStringList order;
        QObject::connect(&first, &GreenTimer::timeout, [&] { order << "first"; });
        QObject::connect(&second, &GreenTimer::timeout, [&] { order << "second"; });
        first.setSingleShot(true);
        second.setSingleShot(true);
        const qint64 before = GreenTimerContext::now();
        first.start(0);
        second.start(0);
        if (GreenTimerContext::now() != before) {
            continue;
        }
        ASSERT_TRUE(runUntil([&] { return order.size() == 2; }));
        EXPECT_EQ(order, QStringList({"second", "first"}));
        return;
    }
    FAIL() << "no two starts within one millisecond";
}

TEST(GreenTimerTest, HandlerStoppingAnotherDueTimerDoesNotPreventItsFiring)
{
    GreenTimer a;
    GreenTimer b;
    int firedA = 0;
    int firedB = 0;
    QObject::connect(&a, &GreenTimer::timeout, [&] {
        ++firedA;
        b.stop();
    });
    QObject::connect(&b, &GreenTimer::timeout, [&] {
        ++firedB;
        a.stop();
    });
    a.start(0);
    b.start(0);
    ASSERT_TRUE(runUntil([&] { return firedA + firedB == 2; }));
    EXPECT_EQ(firedA, 1);
    EXPECT_EQ(firedB, 1);
    // The one fired second was re-armed when it fired, so only it keeps going.
    runFor(200);
    EXPECT_TRUE((firedA == 1) != (firedB == 1));
    a.stop();
    b.stop();
}

TEST(GreenTimerTest, TimerDestroyedBeforeItsTurnIsSkipped)
{
    // Each handler deletes the other timer; whichever fires first, the other must not.
    auto* a = new GreenTimer;
    auto* b = new GreenTimer;
    QPointer<GreenTimer> guardA(a);
    QPointer<GreenTimer> guardB(b);
    int fired = 0;
    QObject::connect(a, &GreenTimer::timeout, [&] {
        ++fired;
        delete guardB.data();
    });
    QObject::connect(b, &GreenTimer::timeout, [&] {
        ++fired;
        delete guardA.data();
    });
    a->setSingleShot(true);
    b->setSingleShot(true);
    a->start(0);
    b->start(0);
    ASSERT_TRUE(runUntil([&] { return fired >= 1; }));
    runFor(150);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(guardA.isNull() != guardB.isNull());
    delete guardA.data();
    delete guardB.data();
}

TEST(GreenTimerTest, TimerMayDeleteItselfInItsHandler)
{
    auto* timer = new GreenTimer;
    QPointer<GreenTimer> guard(timer);
    int fired = 0;
    QObject::connect(timer, &GreenTimer::timeout, [&] {
        ++fired;
        delete guard.data();
    });
    timer->start(0);
    ASSERT_TRUE(runUntil([&] { return guard.isNull(); }));
    runFor(150);
    EXPECT_EQ(fired, 1);
}

// A worker thread with its own event loop that runs a green timer.
class TimerThread : public QThread {
public:
    QPointer<GreenTimerContext> context;
    QSemaphore fired;

protected:
    void run() override
    {
        context = GreenTimerContext::forCurrentThread();
        GreenTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &GreenTimer::timeout, [this] {
            fired.release();
            quit();
        });
        timer.start(0);
        exec();
    }
};

TEST(GreenTimerTest, EachThreadHasItsOwnContextGoneWithTheThread)
{
    GreenTimerContext* mainContext = GreenTimerContext::forCurrentThread();
    EXPECT_EQ(GreenTimerContext::forCurrentThread(), mainContext);

    auto first = std::make_unique<TimerThread>();
    first->start();
    ASSERT_TRUE(first->fired.tryAcquire(1, 5000));
    ASSERT_TRUE(first->wait(5000));
    EXPECT_TRUE(first->context.isNull()) << "the context must end with its thread";

    // Threads started at once, each with a fresh context of its own.
    std::vector<std::unique_ptr<TimerThread>> threads;
    for (int i = 0; i < 8; ++i) {
        threads.push_back(std::make_unique<TimerThread>());
        threads.back()->start();
    }
    for (auto& thread : threads) {
        EXPECT_TRUE(thread->fired.tryAcquire(1, 5000));
        EXPECT_TRUE(thread->wait(5000));
        EXPECT_TRUE(thread->context.isNull());
    }
    EXPECT_EQ(GreenTimerContext::forCurrentThread(), mainContext);
}

}  // namespace
