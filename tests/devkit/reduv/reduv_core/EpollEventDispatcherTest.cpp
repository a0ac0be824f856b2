/*
 * Runs an epoll-based event dispatcher on a worker QThread and checks it from the main thread
 * through ordinary Qt objects: queued calls, timers, socket notifiers, deferred deletion and TCP
 * sockets. The fixture installs the dispatcher and starts the thread; a test then sets up its
 * objects there with onThread, which blocks until the code has run, and waits on the semaphore
 * m_signalled for handlers to report. An empty onThread call lets the loop go round once more, so
 * that a surplus activation would show. Objects that live on the worker are stopped or destroyed
 * there, before the locals their handlers refer to go out of scope.
 */
#include "EpollEventDispatcher.h"

#include "EventLoopWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace epoll_event_dispatcher_test {

constexpr int kWaitMsec = kGenerousWaitMs;

// A connected pair of local sockets: what is written to peer() makes ours() readable. Both ends
// are non-blocking, so a read with nothing waiting returns -1 instead of stalling the loop.
// Copying is deleted because the destructor closes the descriptors, and a copy would close the
// same numbers twice.
struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0); }
    ~SocketPair() { closeAll(); }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    void closeAll()
    {
        // Each number is replaced by -1 once closed, so the destructor can follow an explicit
        // closeAll() without closing a number that the system has since given to another socket.
        for (int& fd : fds) {
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    int ours() const { return fds[0]; }
    int peer() const { return fds[1]; }
    void send(char byte = 'x') const { ASSERT_EQ(::write(peer(), &byte, 1), 1); }
    // The initial -1 means not open: if socketpair fails, closeAll() finds nothing to close.
    int fds[2] = { -1, -1 };
};

// A thread that runs its event loop on the epoll dispatcher; code is run there with onThread.
class EpollEventDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dispatcher has to be set before start(), since a running thread already has one and
        // Qt accepts no replacement. The thread takes ownership, so m_dispatcher is only borrowed
        // and is not deleted here.
        m_dispatcher = new EpollEventDispatcher;
        m_thread.setEventDispatcher(m_dispatcher);
        m_thread.start();
        m_context = new QObject;
        // Calls queued to m_context run in the thread it lives in, which makes it the way into the
        // worker. It has no parent, as moveToThread refuses an object with one.
        m_context->moveToThread(&m_thread);
    }

    void TearDown() override
    {
        // The context and the timers parented to it must go on their own thread, while its loop
        // still runs: after quit() nothing would serve the blocking call and it would hang.
        onThread([this] { delete m_context; });
        m_thread.quit();
        ASSERT_TRUE(m_thread.wait(kWaitMsec));
    }

    // Blocks until the function has returned on the worker, so the function may capture the
    // caller's locals by reference and the caller can read the results at once. Calling it from
    // the worker itself would deadlock. Handlers connected inside outlive the call, so they may
    // hold references only to the test's locals, not to the function's own.
    void onThread(const std::function<void()>& function)
    {
        QMetaObject::invokeMethod(m_context, function, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    EpollEventDispatcher* m_dispatcher = nullptr;
    QObject* m_context = nullptr;
    // Handlers on the worker release it and the test acquires it with a time limit, so an event
    // that never comes fails the test instead of hanging it.
    QSemaphore m_signalled;
};

TEST_F(EpollEventDispatcherTest, CallsFromAnotherThreadWakeTheLoopAndKeepTheirOrder)
{
    constexpr int kCalls = 2000;
    // Filled on the worker without a lock. The main thread reads it only after acquiring the
    // permits of all 2000 calls, by which time the last push_back is done.
    std::vector<int> seen;
    for (int i = 0; i < kCalls; ++i) {
        QMetaObject::invokeMethod(
            m_context,
            [this, &seen, i] {
                seen.push_back(i);
                m_signalled.release();
            },
            Qt::QueuedConnection);
    }
    ASSERT_TRUE(m_signalled.tryAcquire(kCalls, kWaitMsec));
    for (int i = 0; i < kCalls; ++i) {
        ASSERT_EQ(seen[size_t(i)], i);
    }
}

// Runs a single-shot timer of each listed type and interval, checking that it fires one time and
// no sooner than asked. Only the lower bound on the time is tested, since a busy machine may
// deliver a timer late.
TEST_F(EpollEventDispatcherTest, TimersOfEveryKindFireOnceAndNotEarly)
{
    struct Case {
        Qt::TimerType type;
        int intervalMsec;
    };
    // Qt keeps very coarse timers to whole seconds only, so that type appears just with interval
    // 0.
    const Case cases[] = { { Qt::PreciseTimer, 0 }, { Qt::PreciseTimer, 30 }, { Qt::CoarseTimer, 0 },
        { Qt::CoarseTimer, 30 }, { Qt::VeryCoarseTimer, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.intervalMsec << " ms");
        // Starts at -1 so that even the cases with interval 0 fail the comparison below if the
        // handler never stored a time.
        std::atomic<qint64> elapsed { -1 };
        std::atomic<int> fired { 0 };
        QElapsedTimer clock;
        onThread([&] {
            // The clock starts before the timer does, so the measured time cannot come out shorter
            // than the interval merely because of the order of the calls.
            clock.start();
            auto* timer = new QTimer(m_context);
            timer->setTimerType(c.type);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
                elapsed = clock.elapsed();
                ++fired;
                // The timer is still emitting its signal here, so it is left for the loop to
                // delete.
                timer->deleteLater();
                m_signalled.release();
            });
            timer->start(c.intervalMsec);
        });
        ASSERT_TRUE(m_signalled.tryAcquire(1, kWaitMsec));
        EXPECT_GE(elapsed.load(), c.intervalMsec);
        // Still once after one more pass of the loop.
        onThread([] {});
        EXPECT_EQ(fired.load(), 1);
    }
}

// Checks a repeating timer together with the dispatcher's own bookkeeping: the list of an object's
// timers, the time remaining, and the total count before and after removal.
TEST_F(EpollEventDispatcherTest, RepeatingTimerFiresUntilKilledAndIsAccountedFor)
{
    std::atomic<int> fired { 0 };
    int timerId = 0;
    QObject* object = nullptr;
    onThread([&] {
        object = new QObject(m_context);
        auto* repeating = new QTimer(object);
        QObject::connect(repeating, &QTimer::timeout, repeating, [&] {
            // Only the fifth firing releases the semaphore, so exactly one permit is given however
            // many more firings follow.
            if (++fired == 5) {
                m_signalled.release();
            }
        });
        repeating->start(1);
        // This timer belongs to object itself, while the QTimer above registers under its own
        // address. That is why registeredTimers(object) lists one timer although timerCount() is
        // 2. At 60000 ms it does not fall due during the test.
        timerId = object->startTimer(60000);
    });
    ASSERT_TRUE(m_signalled.tryAcquire(1, kWaitMsec));
    onThread([&] {
        const QList<QAbstractEventDispatcher::TimerInfo> infos = m_dispatcher->registeredTimers(object);
        ASSERT_EQ(infos.size(), 1);
        EXPECT_EQ(infos[0].timerId, timerId);
        EXPECT_EQ(infos[0].interval, 60000);
        const int remaining = m_dispatcher->remainingTime(timerId);
        // The time left has shrunk by what the five short firings took; the margin of 10000 ms
        // allows for a slow machine.
        EXPECT_GT(remaining, 50000);
        EXPECT_LE(remaining, 60000);
        EXPECT_EQ(m_dispatcher->timerCount(), 2);
        object->killTimer(timerId);
        // A timer id that is no longer registered yields -1.
        EXPECT_EQ(m_dispatcher->remainingTime(timerId), -1);
        // Deleting the parent deletes the QTimer too, and its destructor unregisters it, which
        // brings the count from 1 to 0.
        delete object;
        EXPECT_EQ(m_dispatcher->timerCount(), 0);
    });
}

// Starts a timer on the main thread and then moves it, so Qt must register the running timer anew
// with the worker's dispatcher. The main thread sits in tryAcquire meanwhile and runs no loop, so
// the three firings can come only from the worker.
TEST_F(EpollEventDispatcherTest, TimerMovedHereWhileRunningKeepsFiring)
{
    QTimer timer;
    std::atomic<int> fired { 0 };
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        if (++fired == 3) {
            m_signalled.release();
        }
    });
    timer.start(1);
    timer.moveToThread(&m_thread);
    ASSERT_TRUE(m_signalled.tryAcquire(1, kWaitMsec));
    QThread* const mainThread = QThread::currentThread();
    // An object can be moved only from the thread it lives in, and a timer stopped only there, so
    // both happen on the worker. The timer must be back before the test ends, because it is a
    // local destroyed on the main thread.
    onThread([&] {
        timer.stop();
        timer.moveToThread(mainThread);
    });
}

// A timer with interval 0 is due again the moment it fires. The handler enters a nested event
// loop, and the timer must not fire a second time there while its first event is still being
// handled.
TEST_F(EpollEventDispatcherTest, TimerDoesNotFireInsideItsOwnEvent)
{
    std::atomic<int> firedInside { -1 };
    onThread([&] {
        auto* repeating = new QTimer(m_context);
        auto* other = new QTimer(m_context);
        // Shared, and captured by value, because the enclosing function returns before the timer
        // first fires and its own locals are then gone. firedInside is a local of the test, which
        // waits, so a reference to it is enough.
        auto fired = std::make_shared<int>(0);
        QObject::connect(repeating, &QTimer::timeout, repeating, [&, repeating, other, fired] {
            if (++*fired > 1) {
                return;
            }
            // A nested loop that runs until another timer has fired several times.
            QEventLoop nested;
            int otherFired = 0;
            // With nested as the context, the connection ends when the nested loop is destroyed,
            // so no later firing can reach otherFired. Three firings of this timer prove that
            // timers were being served inside the nested loop.
            QObject::connect(other, &QTimer::timeout, &nested, [&] {
                if (++otherFired == 3) {
                    nested.quit();
                }
            });
            other->start(1);
            nested.exec();
            other->stop();
            // Read before the handler returns: 1 means that only the outer firing has happened,
            // and 2 or more would mean that the timer re-entered itself.
            firedInside = *fired;
            repeating->stop();
            m_signalled.release();
        });
        repeating->start(0);
    });
    ASSERT_TRUE(m_signalled.tryAcquire(1, kWaitMsec));
    EXPECT_EQ(firedInside.load(), 1);
}

// Checks that a notifier is activated for as long as data waits, not just when it arrives. One
// byte is sent: the first two activations leave it, the third reads it, and no fourth may follow.
TEST_F(EpollEventDispatcherTest, ReadNotifierIsLevelTriggered)
{
    SocketPair pair;
    std::atomic<int> activations { 0 };
    std::unique_ptr<QSocketNotifier> notifier;
    onThread([&] {
        notifier = std::make_unique<QSocketNotifier>(pair.ours(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&] {
            // Left unread twice: the notifier must come again while the byte waits.
            if (++activations == 3) {
                char byte = 0;
                EXPECT_EQ(::read(pair.ours(), &byte, 1), 1);
                m_signalled.release();
            }
        });
    });
    pair.send();
    ASSERT_TRUE(m_signalled.tryAcquire(1, kWaitMsec));
    onThread([] {});
    EXPECT_EQ(activations.load(), 3);
    // The notifier is destroyed on its own thread, and before pair closes the descriptor it
    // watches.
    onThread([&] { notifier.reset(); });
}

// Two sockets ready at once: what the first one's handler posts runs before the second socket
// is served, as a socket's event may be a long TLS handshake.
TEST_F(EpollEventDispatcherTest, WorkPostedWhileOneSocketIsServedGoesBeforeTheNext)
{
    SocketPair first;
    SocketPair second;
    std::vector<int> order;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    onThread([&] {
        for (const SocketPair* pair : { &first, &second }) {
            auto notifier = std::make_unique<QSocketNotifier>(pair->ours(), QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&, pair] {
                char byte = 0;
                EXPECT_EQ(::read(pair->ours(), &byte, 1), 1);
                order.push_back(pair->ours());
                // Either socket may be served first; whichever it is posts the call. The expected
                // order is therefore one descriptor, -1, the other descriptor, and only the middle
                // place is checked by value.
                if (order.size() == 1) {
                    QMetaObject::invokeMethod(
                        m_context,
                        [&] {
                            // No open descriptor has the number -1, so it can mark the posted call
                            // in the same list.
                            order.push_back(-1);
                            m_signalled.release();
                        },
                        Qt::QueuedConnection);
                }
            });
            notifiers.push_back(std::move(notifier));
        }
        // Both ready before the loop looks again.
        first.send();
        second.send();
    });
    ASSERT_TRUE(m_signalled.tryAcquire(1, kWaitMsec));
    onThread([] {});
    ASSERT_EQ(order.size(), 3U);
    EXPECT_EQ(order[1], -1);
    onThread([&] { notifiers.clear(); });
}

// Deferrable descriptors go one per pass and after the others: a descriptor that becomes ready
// while one deferrable is served goes before the next deferrable.
TEST_F(EpollEventDispatcherTest, DeferrableDescriptorsGoOnePerPassAfterTheOthers)
{
    SocketPair deferrableA;
    SocketPair deferrableB;
    SocketPair plain;
    SocketPair late;
    std::vector<int> order;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    onThread([&] {
        for (const SocketPair* pair : { &deferrableA, &deferrableB, &plain, &late }) {
            auto notifier = std::make_unique<QSocketNotifier>(pair->ours(), QSocketNotifier::Read);
            // The expected order is plain, one deferrable, late, the other deferrable. plain is
            // written to last below, yet must be served first, so the order of arrival cannot
            // account for the result.
            const bool isDeferrable = pair == &deferrableA || pair == &deferrableB;
            QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&, pair, isDeferrable] {
                char byte = 0;
                EXPECT_EQ(::read(pair->ours(), &byte, 1), 1);
                order.push_back(pair->ours());
                // Place 2 in the order belongs to the first deferrable served. Only now does late
                // become ready, while the second deferrable has been ready since the start; late
                // must still overtake it.
                if (isDeferrable && order.size() == 2) {
                    late.send();
                }
                if (order.size() == 4) {
                    m_signalled.release();
                }
            });
            EpollEventDispatcher::setDeferrable(notifier.get(), isDeferrable);
            notifiers.push_back(std::move(notifier));
        }
        deferrableA.send();
        deferrableB.send();
        plain.send();
    });
    ASSERT_TRUE(m_signalled.tryAcquire(1, kWaitMsec));
    onThread([] {});
    ASSERT_EQ(order.size(), 4U);
    EXPECT_EQ(order[0], plain.ours());
    // Which of the two deferrables goes first is left open; the check of order[3] then asks for
    // the one that has not been served.
    EXPECT_TRUE(order[1] == deferrableA.ours() || order[1] == deferrableB.ours());
    EXPECT_EQ(order[2], late.ours());
    EXPECT_EQ(order[3], order[1] == deferrableA.ours() ? deferrableB.ours() : deferrableA.ours());
    onThread([&] { notifiers.clear(); });
}

// Each case watches a fresh socket, brings about one condition and expects a single activation. A
// closed peer counts as readable, since a read then reports the end of the stream. A new socket
// has room in its send buffer, so a write notifier is activated with no cause at all.
TEST_F(EpollEventDispatcherTest, NotifiersFireForTheirEventsOnly)
{
    struct Case {
        const char* name;
        QSocketNotifier::Type type;
        std::function<void(SocketPair&)> cause;
    };
    const Case cases[] = {
        { "readable", QSocketNotifier::Read, [](SocketPair& pair) { pair.send(); } },
        { "peer closed", QSocketNotifier::Read,
            [](SocketPair& pair) {
                ::close(pair.fds[1]);
                // Marks the end as closed so that the destructor of the pair does not close the
                // number again.
                pair.fds[1] = -1;
            } },
        { "writable", QSocketNotifier::Write, [](SocketPair&) {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        std::atomic<int> activations { 0 };
        std::unique_ptr<QSocketNotifier> notifier;
        onThread([&] {
            notifier = std::make_unique<QSocketNotifier>(pair.ours(), c.type);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&] {
                ++activations;
                // The condition persists, as nothing reads the byte or fills the buffer, so
                // without this the notifier would be activated over and over and the count would
                // pass 1.
                notifier->setEnabled(false);
                m_signalled.release();
            });
            EXPECT_EQ(m_dispatcher->watchedDescriptorCount(), 1);
        });
        // Nothing has happened yet to a read notifier.
        onThread([] {});
        EXPECT_EQ(activations.load(), c.type == QSocketNotifier::Write ? 1 : 0);
        c.cause(pair);
        ASSERT_TRUE(m_signalled.tryAcquire(1, kWaitMsec));
        onThread([&] {
            // Disabling the notifier is enough to end the watch: the count is 0 while the notifier
            // still exists.
            EXPECT_EQ(m_dispatcher->watchedDescriptorCount(), 0);
            notifier.reset();
        });
        EXPECT_EQ(activations.load(), 1);
    }
}

// Keeps 1000 silent sockets watched beside a single busy one and checks that no silent one is ever
// activated. It holds more than 2000 descriptors open at once, so the open-file limit of the
// process must allow that.
TEST_F(EpollEventDispatcherTest, ManyIdleNotifiersAreNeverTouched)
{
    constexpr int kIdle = 1000;
    constexpr int kRounds = 200;
    std::vector<std::unique_ptr<SocketPair>> pairs(kIdle + 1);
    for (auto& pair : pairs) {
        pair = std::make_unique<SocketPair>();
    }
    std::atomic<int> idleActivations { 0 };
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    onThread([&] {
        for (int i = 0; i <= kIdle; ++i) {
            const int fd = pairs[size_t(i)]->ours();
            auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            if (i == kIdle) {
                QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, fd] {
                    char byte = 0;
                    // The permit is given only for a byte actually read, so an activation without
                    // data cannot pass for a round.
                    if (::read(fd, &byte, 1) == 1) {
                        m_signalled.release();
                    }
                });
            } else {
                QObject::connect(
                    notifier.get(), &QSocketNotifier::activated, notifier.get(), [&] { ++idleActivations; });
            }
            notifiers.push_back(std::move(notifier));
        }
        EXPECT_EQ(m_dispatcher->watchedDescriptorCount(), kIdle + 1);
    });
    for (int round = 0; round < kRounds; ++round) {
        pairs.back()->send();
        // Waiting for each byte to be read before sending the next makes the 200 rounds 200
        // separate activations.
        ASSERT_TRUE(m_signalled.tryAcquire(1, kWaitMsec));
    }
    onThread([&] { notifiers.clear(); });
    EXPECT_EQ(idleActivations.load(), 0);
}

// Two descriptors ready in one wait; the first handler deletes the other's notifier, closes
// its descriptor and watches a new one that may get the same number: neither the deleted
// notifier nor the new one may hear of the old readiness.
TEST_F(EpollEventDispatcherTest, NotifierReplacedWithinOneBatchHearsNothingStale)
{
    SocketPair first;
    SocketPair second;
    std::unique_ptr<SocketPair> replacement;
    std::unique_ptr<QSocketNotifier> notifiers[2];
    std::unique_ptr<QSocketNotifier> replacementNotifier;
    std::atomic<int> activations { 0 };
    std::atomic<int> replacementActivations { 0 };
    SocketPair* pairs[2] = { &first, &second };
    onThread([&] {
        for (int i = 0; i < 2; ++i) {
            notifiers[i] = std::make_unique<QSocketNotifier>(pairs[i]->ours(), QSocketNotifier::Read);
            QObject::connect(notifiers[i].get(), &QSocketNotifier::activated, m_context, [&, i] {
                // Either notifier may come first, so the handler is written for both: index i is
                // its own and 1 - i the other. It drops the other notifier before closing that
                // descriptor, then opens the new pair, as the system hands out the lowest free
                // numbers and so may reuse those just closed.
                ++activations;
                notifiers[i]->setEnabled(false);
                notifiers[1 - i].reset();
                pairs[1 - i]->closeAll();
                replacement = std::make_unique<SocketPair>();
                replacementNotifier = std::make_unique<QSocketNotifier>(replacement->ours(), QSocketNotifier::Read);
                QObject::connect(replacementNotifier.get(), &QSocketNotifier::activated, m_context,
                    [&] { ++replacementActivations; });
                m_signalled.release();
            });
        }
        // Both become readable before the loop waits again.
        first.send();
        second.send();
    });
    ASSERT_TRUE(m_signalled.tryAcquire(1, kWaitMsec));
    onThread([] {});
    onThread([&] {
        EXPECT_EQ(activations.load(), 1);
        // Nothing was ever written to the new pair, so an activation here could come only from the
        // readiness of the old descriptor.
        EXPECT_EQ(replacementActivations.load(), 0);
        notifiers[0].reset();
        notifiers[1].reset();
        replacementNotifier.reset();
    });
}

// deleteLater() posts an event that the worker's loop has to deliver. The destroyed signal
// releases the semaphore, and the QPointer turns null with the object's destruction.
TEST_F(EpollEventDispatcherTest, DeferredDeletionRuns)
{
    QPointer<QObject> doomed;
    onThread([&] {
        doomed = new QObject;
        QObject::connect(doomed, &QObject::destroyed, m_context, [this] { m_signalled.release(); });
        doomed->deleteLater();
    });
    ASSERT_TRUE(m_signalled.tryAcquire(1, kWaitMsec));
    EXPECT_TRUE(doomed.isNull());
}

// Sockets of Qt's own on this thread: the listener accepts and echoes what a client on the
// main thread sends.
TEST_F(EpollEventDispatcherTest, TcpServerEchoes)
{
    std::unique_ptr<QTcpServer> server;
    quint16 port = 0;
    onThread([&] {
        server = std::make_unique<QTcpServer>();
        // Port 0 lets the system pick a free port, which is passed to the client through port.
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
        port = server->serverPort();
        QObject::connect(server.get(), &QTcpServer::newConnection, server.get(), [&] {
            while (QTcpSocket* accepted = server->nextPendingConnection()) {
                QObject::connect(
                    accepted, &QTcpSocket::readyRead, accepted, [accepted] { accepted->write(accepted->readAll()); });
            }
        });
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // At this size the echo may arrive in several pieces, so the replies are gathered until as
    // many bytes are back as were sent.
    const QByteArray sent(100000, 'e');
    client.write(sent);
    QByteArray received;
    ASSERT_TRUE(runUntil(
        [&] {
            received += client.readAll();
            return received.size() >= sent.size();
        },
        kWaitMsec));
    EXPECT_EQ(received, sent);
    // The accepted sockets are children of the server, so destroying it on the worker destroys
    // them there as well.
    onThread([&] { server.reset(); });
}

} // namespace epoll_event_dispatcher_test
