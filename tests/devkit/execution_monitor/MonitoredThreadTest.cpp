/*
 * Runs a thread with its own event loop and feeds a freeze logger with made-up clock times. The
 * thread tests queue a zero timer on a worker already moved to the thread, so the handler waits
 * until the loop starts. The logger test never sleeps: it passes each timestamp through the
 * fixture and compares the captured warnings.
 */
#include "MonitoredThread.h"
#include "EventLoopFreezeLogger.h"
#include "EventLoopWait.h"
#include "LogCapture.h"

#include <gmock/gmock.h>

#include <QObject>
#include <QTimer>

#include <stdexcept>

class EventLoopFreezeLoggerTest : public ::testing::Test {
protected:
    static void serviceAt(EventLoopFreezeLogger& logger, qint64 nowMs) { logger.onServiceAt(nowMs); }
};

namespace {

TEST(MonitoredThreadTest, RunsItsEventLoop)
{
    MonitoredThread thread;
    EXPECT_EQ(thread.objectName(), QStringLiteral("MonitoredThread"));
    QObject worker;
    worker.moveToThread(&thread);
    QThread* ranOn = nullptr;
    QTimer::singleShot(0, &worker, [&] {
        ranOn = QThread::currentThread();
        QThread::currentThread()->quit();
    });
    thread.start();
    ASSERT_TRUE(thread.wait(kGenerousWaitMs));
    EXPECT_EQ(ranOn, &thread);
}

TEST(MonitoredThreadTest, ExceptionFromEventHandlerEndsThreadAndIsLogged)
{
    LogCapture log;
    MonitoredThread thread;
    QObject worker;
    worker.moveToThread(&thread);
    QTimer::singleShot(0, &worker, [] { throw std::runtime_error("boom"); });
    thread.start();
    ASSERT_TRUE(thread.wait(kGenerousWaitMs));
    // ElementsAre demands exactly one critical message, with both spaces after the colon.
    EXPECT_THAT(log.texts(QtCriticalMsg), ::testing::ElementsAre(QStringLiteral("std::exception:  boom")));
}

TEST_F(EventLoopFreezeLoggerTest, LogsOnlyTicksMoreThan200MillisApart)
{
    QObject parent;
    auto* logger = new EventLoopFreezeLogger(&parent);
    const QString previousName = QThread::currentThread()->objectName();
    QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    const qint64 start = 1700000000000;
    // This first tick gives the later gaps their starting point and comes before the capture
    // begins.
    serviceAt(*logger, start);

    LogCapture log;
    // The logged figure is the gap less 100: 201 gives 101 and 350 gives 250, while exactly 200
    // stays silent.
    const qint64 gaps[] = { 100, 0, 200, 201, 350 };
    qint64 now = start;
    for (qint64 gap : gaps) {
        now += gap;
        serviceAt(*logger, now);
    }
    QThread::currentThread()->setObjectName(QString());
    serviceAt(*logger, now + 1000);
    // The thread outlives this test, so its name is put back.
    QThread::currentThread()->setObjectName(previousName);

    EXPECT_EQ(log.texts(QtWarningMsg),
        QStringList({ QStringLiteral("Freeze for 101 millis in \"MainThread\""),
            QStringLiteral("Freeze for 250 millis in \"MainThread\""),
            QStringLiteral("Freeze for 900 millis in \"\"") }));
}

} // namespace
