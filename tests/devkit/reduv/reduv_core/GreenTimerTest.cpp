/*
 * Checks when and in which order GreenTimer objects fire as a GreenTimerContext is ticked. The
 * fixture replaces the clock by one static number and calls onTick on the main thread's context by
 * hand, so a test is a list of clock readings and the firings expected at each. A timer enters the
 * schedule of the thread that calls start. The tests at the end use real worker threads, whose
 * event loops tick by themselves, and wait for a semaphore or for the thread to end before they
 * judge the result.
 */
#include "GreenTimer.h"
#include "EventLoopWait.h"
#include "GreenTimerContext.h"

#include <QPointer>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

namespace {

// The schedule runs on a clock the test sets and is ticked by the test: no waiting, no timing
// bounds. The main thread's own tick timer runs only inside an event loop, which these tests
// never spin; other threads' ticks read the test's clock too.
class GreenTimerTest : public ::testing::Test {
protected:
    static constexpr qint64 kStart = 1000000;

    void SetUp() override
    {
        // The clock is static and an earlier test may have moved it, so it goes back before the
        // context is used.
        s_now = kStart;
        GreenTimerContext::setClock(&fakeNow);
        m_context = GreenTimerContext::forCurrentThread();
    }

    // The clock is set by a static call and would otherwise stay in place after the fixture is
    // gone.
    void TearDown() override { GreenTimerContext::setClock(nullptr); }

    static qint64 fakeNow() { return s_now; }

    // The clock has to move before the tick, since the tick compares the deadlines with its
    // reading.
    void tickAt(qint64 time)
    {
        s_now = time;
        m_context->onTick();
    }

    // Ticks exactly 50 ms apart, as the tick timer means them to be.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i) {
            tickAt(s_now + 50);
        }
    }

    // Atomic because ticks on worker threads read it while the main thread sets it.
    static inline std::atomic<qint64> s_now = kStart;
    GreenTimerContext* m_context = nullptr;
};

TEST_F(GreenTimerTest, StartStopAndActivity)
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

// A zero interval is due at start - 25, so a periodic timer re-armed during a tick is at once past
// due again. It must still wait for the next tick, or one tick would fire it without end.
TEST_F(GreenTimerTest, ZeroIntervalFiresOncePerTick)
{
    struct Case {
        bool singleShot;
        bool activeInHandler;
        int firedAfterTenTicks;
    };
    for (const Case& c : { Case { false, true, 10 }, Case { true, false, 1 } }) {
        GreenTimer timer;
        timer.setSingleShot(c.singleShot);
        int fired = 0;
        // Starts as the opposite of the expected value, so a handler that never ran fails the
        // check.
        bool activeInHandler = !c.activeInHandler;
        QObject::connect(&timer, &GreenTimer::timeout, [&] {
            ++fired;
            // A periodic timer is back in the schedule before its handler runs, while a
            // single-shot one has already left it.
            activeInHandler = timer.isActive();
        });
        timer.start(0);
        ticks(1);
        EXPECT_EQ(fired, 1);
        EXPECT_EQ(activeInHandler, c.activeInHandler);
        ticks(9);
        EXPECT_EQ(fired, c.firedAfterTenTicks) << "one firing per tick, no bursts";
        EXPECT_EQ(timer.isActive(), !c.singleShot);
        // A late tick does not catch up on the ticks it missed.
        tickAt(s_now + 5000);
        EXPECT_EQ(fired, c.firedAfterTenTicks + (c.singleShot ? 0 : 1));
    }
}

TEST_F(GreenTimerTest, FiresAtTheFirstTickPastDeadlineAndKeepsThePeriod)
{
    // Started at the moment of a tick; the deadline is the start + interval - 25, and a
    // deadline equal to a tick's reading waits for the next tick.
    struct Case {
        qint64 interval;
        int firstTick;
    };
    // An interval of 74 is due at 49 and fires at the tick at 50; 75 is due at exactly 50 and
    // waits for the tick at 100. Likewise 1024 is due at 999 and fires at tick 20, and 1025 is due
    // at 1000 and fires at tick 21.
    const Case cases[] = { { 0, 1 }, { 25, 1 }, { 74, 1 }, { 75, 2 }, { 1024, 20 }, { 1025, 21 }, { -1000, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        GreenTimer timer;
        QList<int> firedAt;
        // Captured by reference, so the handler notes the number of the tick that is running.
        int tick = 0;
        QObject::connect(&timer, &GreenTimer::timeout, [&] { firedAt << tick; });
        timer.start(c.interval);
        for (tick = 1; tick <= 2 * c.firstTick; ++tick) {
            tickAt(s_now + 50);
        }
        // The next period counts from the tick that fired, not from the old deadline. With 75,
        // re-arming at 100 gives a deadline of 150 and a firing at tick 4; counting from the old
        // deadline of 50 would give tick 3.
        EXPECT_EQ(firedAt, QList<int>({ c.firstTick, 2 * c.firstTick }));
    }
}

// Adding the start time to the largest interval, or taking 25 from the smallest, would overflow a
// qint64. Wrapped sums would put the first deadline in the past and the second far in the future,
// swapping the two outcomes.
TEST_F(GreenTimerTest, ExtremeIntervalsDoNotWrapRound)
{
    GreenTimer never;
    GreenTimer now;
    int firedNever = 0;
    int firedNow = 0;
    QObject::connect(&never, &GreenTimer::timeout, [&] { ++firedNever; });
    QObject::connect(&now, &GreenTimer::timeout, [&] { ++firedNow; });
    never.start(std::numeric_limits<qint64>::max());
    now.setSingleShot(true);
    now.start(std::numeric_limits<qint64>::min());
    ticks(1);
    tickAt(s_now + 1000LL * 3600 * 24 * 365 * 100);
    EXPECT_EQ(firedNever, 0);
    EXPECT_TRUE(never.isActive());
    EXPECT_EQ(firedNow, 1);
}

// The first start is due at kStart + 975 and would fire at the tick at kStart + 1000 if the
// restart left it in place.
TEST_F(GreenTimerTest, RestartPushesTheDeadline)
{
    GreenTimer timer;
    timer.setSingleShot(true);
    int fired = 0;
    QObject::connect(&timer, &GreenTimer::timeout, [&] { ++fired; });
    timer.start(1000);
    tickAt(kStart + 500);
    timer.start(); // due at kStart + 1475
    tickAt(kStart + 1000);
    tickAt(kStart + 1450);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer.isActive());
    tickAt(kStart + 1500);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
    ticks(50);
    EXPECT_EQ(fired, 1) << "the first start left no entry behind";
}

// The single-shot flag counts at the firing, not at the start, so setting it on a running timer
// ends the run with the next firing.
TEST_F(GreenTimerTest, SingleShotSetOnRunningPeriodicFiresOnceMore)
{
    GreenTimer timer;
    int fired = 0;
    QObject::connect(&timer, &GreenTimer::timeout, [&] { ++fired; });
    timer.start(0);
    timer.setSingleShot(true);
    ticks(1);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
    ticks(3);
    EXPECT_EQ(fired, 1);
}

// The interval of 60000 is used only when the first firing re-arms the timer, which makes the next
// deadline 59975 ms after that tick. Three more ticks get just 150 ms along; the jump to 60150 ms
// passes it.
TEST_F(GreenTimerTest, IntervalChangeWaitsForNextArming)
{
    GreenTimer timer;
    int fired = 0;
    QObject::connect(&timer, &GreenTimer::timeout, [&] { ++fired; });
    timer.start(0);
    timer.setInterval(60000);
    ticks(1);
    EXPECT_EQ(fired, 1) << "the pending deadline must stay";
    ticks(3);
    EXPECT_EQ(fired, 1) << "the new interval applies after the firing";
    EXPECT_TRUE(timer.isActive());
    tickAt(s_now + 60000);
    EXPECT_EQ(fired, 2);
}

// The deadlines of first and second are both kStart - 25, and that of later is kStart - 15, so
// later comes last whatever the order of the starts.
TEST_F(GreenTimerTest, EqualDeadlinesFireLatestScheduledFirst)
{
    GreenTimer first;
    GreenTimer later;
    GreenTimer second;
    QStringList order;
    QObject::connect(&first, &GreenTimer::timeout, [&] { order << "first"; });
    QObject::connect(&later, &GreenTimer::timeout, [&] { order << "later"; });
    QObject::connect(&second, &GreenTimer::timeout, [&] { order << "second"; });
    for (GreenTimer* timer : { &first, &later, &second }) {
        timer->setSingleShot(true);
    }
    first.start(0);
    later.start(10);
    second.start(60000);
    second.start(0); // a restart, too, goes in front of its equal deadlines
    ticks(1);
    EXPECT_EQ(order, QStringList({ "second", "first", "later" }));
}

// What is due in a tick is settled before the handlers run, so a stop from another handler only
// affects the ticks after it.
TEST_F(GreenTimerTest, HandlerStoppingAnotherDueTimerDoesNotPreventItsFiring)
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
    ticks(1);
    EXPECT_EQ(firedA, 1);
    EXPECT_EQ(firedB, 1);
    // b, scheduled last, fired first; a was re-armed when it fired after it and stopped b.
    EXPECT_TRUE(a.isActive());
    EXPECT_FALSE(b.isActive());
    ticks(2);
    // One firing in the first tick and one in each of the two that follow; b was taken off after
    // its re-arming and stays at 1.
    EXPECT_EQ(firedA, 3);
    EXPECT_EQ(firedB, 1);
}

// The handler of b runs first and starts a with a deadline 75 ms after this tick. The firing of a
// that was already due must not remove that new entry, although a is single-shot. The next tick,
// at 50 ms, is too early, and the one at 100 ms fires it.
TEST_F(GreenTimerTest, SingleShotRestartedEarlierInTheTickFiresAgainLater)
{
    GreenTimer a;
    GreenTimer b;
    a.setSingleShot(true);
    b.setSingleShot(true);
    int firedA = 0;
    QObject::connect(&a, &GreenTimer::timeout, [&] { ++firedA; });
    QObject::connect(&b, &GreenTimer::timeout, [&] { a.start(100); });
    a.start(0);
    b.start(0);
    ticks(1);
    EXPECT_EQ(firedA, 1) << "still fired in the tick that restarted it";
    EXPECT_TRUE(a.isActive()) << "and keeps its new entry";
    ticks(1);
    EXPECT_EQ(firedA, 1);
    ticks(1);
    EXPECT_EQ(firedA, 2);
    EXPECT_FALSE(a.isActive());
}

TEST_F(GreenTimerTest, TimerDestroyedBeforeItsTurnIsSkipped)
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
    ticks(1);
    EXPECT_EQ(fired, 1);
    // Exactly one is gone: of two equal deadlines b, started last, fires first and deletes a.
    EXPECT_TRUE(guardA.isNull() != guardB.isNull());
    ticks(3);
    EXPECT_EQ(fired, 1);
    // One of the two pointers is null, and deleting null does nothing.
    delete guardA.data();
    delete guardB.data();
}

// Removes the entries with the earliest, the middle and the latest deadline. The timers of 100 and
// 300 ms remain and fire once each at the single late tick.
TEST_F(GreenTimerTest, DestroyedTimersLeaveTheSchedule)
{
    int fired = 0;
    std::vector<std::unique_ptr<GreenTimer>> timers;
    for (int i = 0; i < 5; ++i) {
        timers.push_back(std::make_unique<GreenTimer>());
        QObject::connect(timers.back().get(), &GreenTimer::timeout, [&] { ++fired; });
        timers.back()->start(100 * i);
    }
    timers[0].reset();
    timers[2].reset();
    timers[4].reset();
    tickAt(s_now + 1000);
    EXPECT_EQ(fired, 2);
}

// The timer is periodic and so already re-armed when its handler runs; its destruction has to take
// that entry out, or a later tick would reach a dead object.
TEST_F(GreenTimerTest, TimerMayDeleteItselfInItsHandler)
{
    auto* timer = new GreenTimer;
    QPointer<GreenTimer> guard(timer);
    int fired = 0;
    QObject::connect(timer, &GreenTimer::timeout, [&] {
        ++fired;
        delete guard.data();
    });
    timer->start(0);
    ticks(1);
    EXPECT_TRUE(guard.isNull());
    ticks(3);
    EXPECT_EQ(fired, 1);
}

// A thread with an event loop and an object living there to run code on it.
class LoopThread {
public:
    LoopThread()
    {
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
    }

    // The thread must have ended before the members go, as a QThread may not be destroyed while it
    // runs.
    ~LoopThread()
    {
        m_thread.quit();
        m_thread.wait();
    }

    // Blocks until the work is done, so the work may capture the caller's locals by reference and
    // the caller may read them afterwards. Called on the worker thread itself, it would deadlock.
    void run(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(&m_anchor, work, Qt::BlockingQueuedConnection);
    }

    QThread* thread() { return &m_thread; }

private:
    QThread m_thread;
    QObject m_anchor;
};

TEST_F(GreenTimerTest, StartOnAnotherThreadMovesTheTimerThere)
{
    LoopThread worker;
    GreenTimer timer;
    timer.setSingleShot(true);
    std::atomic<int> firedOnWorker = 0;
    int firedOnMain = 0;
    QObject::connect(&timer, &GreenTimer::timeout, [&] {
        if (QThread::currentThread() == worker.thread()) {
            ++firedOnWorker;
        } else {
            ++firedOnMain;
        }
    });
    bool activeOnWorker = false;
    // The test's clock stands still at kStart, so this deadline of kStart + 75 cannot pass on the
    // worker before the main thread takes the timer over.
    worker.run([&] { timer.start(100); });

    // Stop and isActive see only the calling thread's schedule.
    EXPECT_FALSE(timer.isActive());
    timer.stop();
    worker.run([&] { activeOnWorker = timer.isActive(); });
    EXPECT_TRUE(activeOnWorker);

    timer.start(100);
    EXPECT_TRUE(timer.isActive());
    worker.run([&] { activeOnWorker = timer.isActive(); });
    EXPECT_FALSE(activeOnWorker);

    // The worker's stale entry falls due no later than a probe started there now.
    s_now = kStart + 1000;
    GreenTimer probe;
    probe.setSingleShot(true);
    QSemaphore probed;
    QObject::connect(&probe, &GreenTimer::timeout, [&] { probed.release(); });
    worker.run([&] { probe.start(0); });
    ASSERT_TRUE(probed.tryAcquire(1, kGenerousWaitMs));
    EXPECT_EQ(firedOnWorker, 0);

    tickAt(s_now);
    EXPECT_EQ(firedOnMain, 1);
}

// A worker thread with its own event loop that runs a green timer on the real clock.
class TimerThread : public QThread {
public:
    // Set by the thread in run() and read by the test only after wait() has returned; it turns
    // null when the context is destroyed.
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
        // Due at kStart - 25 on the test's clock, so a tick fires it although that clock stands
        // still.
        timer.start(0);
        exec();
    }
};

TEST_F(GreenTimerTest, EachThreadHasItsOwnContextGoneWithTheThread)
{
    GreenTimerContext* mainContext = GreenTimerContext::forCurrentThread();
    EXPECT_EQ(GreenTimerContext::forCurrentThread(), mainContext);

    auto first = std::make_unique<TimerThread>();
    first->start();
    ASSERT_TRUE(first->fired.tryAcquire(1, kGenerousWaitMs));
    // The semaphore is released while the thread still runs, so its end has to be awaited before
    // the context is looked at.
    ASSERT_TRUE(first->wait(kGenerousWaitMs));
    EXPECT_TRUE(first->context.isNull()) << "the context must end with its thread";

    // Threads started at once, each with a fresh context of its own.
    std::vector<std::unique_ptr<TimerThread>> threads;
    for (int i = 0; i < 8; ++i) {
        threads.push_back(std::make_unique<TimerThread>());
        threads.back()->start();
    }
    for (auto& thread : threads) {
        EXPECT_TRUE(thread->fired.tryAcquire(1, kGenerousWaitMs));
        EXPECT_TRUE(thread->wait(kGenerousWaitMs));
        EXPECT_TRUE(thread->context.isNull());
    }
    EXPECT_EQ(GreenTimerContext::forCurrentThread(), mainContext);
}

// A timer still running when its thread ends is no longer active and can start afresh.
TEST_F(GreenTimerTest, TimerOutlivingItsThreadStartsAgainElsewhere)
{
    GreenTimer timer;
    {
        LoopThread worker;
        // The block ends, and the worker with it, long before this deadline.
        worker.run([&] { timer.start(60000); });
    }
    EXPECT_FALSE(timer.isActive());
    timer.start(60000);
    EXPECT_TRUE(timer.isActive());
    timer.stop();
}

} // namespace
