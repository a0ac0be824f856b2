/*
 * Tests the calculator as its users see it: start() hands the work to a shared worker thread, and
 * the tests run the event loop until finished has arrived. Observed owns a calculator and records
 * its signals. The last two tests give tasks straight to TaskManager and listen with direct
 * connections, so their handlers run on the worker thread and share data with the test through a
 * mutex or atomics.
 */
#include "FileHashCalculator.h"
#include "EventLoopWait.h"
#include "FileHashCalculatorTask.h"
#include "FileHashTaskManager.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

using reduv_core_file_hash_calculator_impl::FileHashCalculatorTask;
using reduv_core_file_hash_calculator_impl::TaskManager;

// A calculator with what it reported.
struct Observed {
    Observed(const QString& path, qint64 start = 0, qint64 end = -1)
        : calculator(new FileHashCalculator(QCryptographicHash::Sha1, path, start, end))
    {
        QObject::connect(calculator.get(), &FileHashCalculator::progress, [this](qint64 done, qint64 total) {
            progress.append({ done, total });
        });
        QObject::connect(calculator.get(), &FileHashCalculator::finished, [this] { ++finished; });
    }

    bool waitFinished(int count = 1)
    {
        // Counts the signals of all runs so far. After a restart the caller must pass 2, as 1
        // would be met at once by the first run.
        return runUntil([&] { return finished >= count; });
    }

    std::unique_ptr<FileHashCalculator> calculator;
    QList<std::pair<qint64, qint64>> progress;
    int finished = 0;
};

TEST(FileHashCalculatorTest, DigestsAndProgress)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("calc"));
    const QByteArray big = patternBytes(3 * kMiB);
    const QString bigPath = writeTestFile(dir + "/big", big);
    const QString emptyPath = writeTestFile(dir + "/empty", QByteArray());
    struct Case {
        QString path;
        qint64 start;
        qint64 end;
        QByteArray hashed;
        qint64 total;
    };
    // The expected total is the length of the range, not the file size: 100 for the range 100 to
    // 200, and 0 for the empty file, which still reports (0, 0).
    const QList<Case> cases = {
        { emptyPath, 0, -1, QByteArray(), 0 },
        { bigPath, 0, -1, big, 3 * kMiB },
        { bigPath, 100, 200, big.mid(100, 100), 100 },
    };
    for (const Case& c : cases) {
        Observed observed(c.path, c.start, c.end);
        // NoError is also the state before the first start, so error() means something only once
        // finished has been emitted.
        EXPECT_EQ(observed.calculator->error(), FileHashCalculatorError::NoError);
        observed.calculator->start();
        ASSERT_TRUE(observed.waitFinished());
        EXPECT_EQ(observed.calculator->error(), FileHashCalculatorError::NoError);
        EXPECT_EQ(observed.calculator->result(), QCryptographicHash::hash(c.hashed, QCryptographicHash::Sha1));
        ASSERT_FALSE(observed.progress.isEmpty());
        EXPECT_EQ(observed.progress.last(), std::make_pair(c.total, c.total));
        for (const auto& [done, total] : observed.progress) {
            EXPECT_EQ(total, c.total);
            EXPECT_LE(done, total);
        }
    }
}

TEST(FileHashCalculatorTest, FailureGivesErrorAndNoResult)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("calc-fail"));
    // A directory and a missing path give the same error, and neither emits progress.
    for (const QString& path : { dir, dir + "/missing" }) {
        Observed observed(path);
        observed.calculator->start();
        ASSERT_TRUE(observed.waitFinished());
        EXPECT_EQ(observed.calculator->error(), FileHashCalculatorError::NoSuchFileError);
        EXPECT_TRUE(observed.calculator->result().isEmpty());
        EXPECT_TRUE(observed.progress.isEmpty());
    }
}

TEST(FileHashCalculatorTest, StartWhileRunningIsIgnoredAndRestartComputesAfresh)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("calc-restart"));
    const QString path = writeTestFile(dir + "/f", patternBytes(2 * kMiB));
    Observed observed(path);
    {
        LogCapture log;
        observed.calculator->start();
        // The second call logs the message and leaves the running computation alone.
        observed.calculator->start();
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList({ "Already started;" }));
        ASSERT_TRUE(observed.waitFinished());
        // Keeps the event loop going for a while, so that a second finished signal would have time
        // to arrive and be counted.
        runFor(100);
        EXPECT_EQ(observed.finished, 1);
    }
    const QByteArray first = observed.calculator->result();
    // A SHA-1 digest has 20 bytes.
    EXPECT_EQ(first.size(), 20);

    writeTestFile(path, "other");
    observed.calculator->start();
    // Looked at right after start() and before waiting, so the old digest cannot be mistaken for
    // the new one.
    EXPECT_TRUE(observed.calculator->result().isEmpty()) << "cleared while running";
    ASSERT_TRUE(observed.waitFinished(2));
    EXPECT_EQ(observed.calculator->result(), QCryptographicHash::hash("other", QCryptographicHash::Sha1));
}

TEST(FileHashCalculatorTest, DestroyedCalculatorInterruptsItsTask)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("calc-destroy"));
    // Large enough to need many steps, so the task is still unfinished when its calculator is
    // destroyed.
    const QString path = writeTestFile(dir + "/f", patternBytes(16 * kMiB));
    // Must outlive the block below, since the message it waits for comes after the calculator is
    // gone.
    LogCapture log;
    {
        Observed observed(path);
        observed.calculator->start();
    }
    // The task ends at its next step and is deleted; no digest was logged for it.
    ASSERT_TRUE(runUntil([&] { return log.texts(QtDebugMsg).contains("Deleted"); }));
    EXPECT_EQ(log.texts(QtDebugMsg), QStringList({ "Deleted" }));
}

TEST(FileHashCalculatorTest, WorkerIsNamedAndServesTasksInTurn)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("calc-turns"));
    const QString bigPath = writeTestFile(dir + "/big", patternBytes(8 * kMiB));
    const QString smallPath = writeTestFile(dir + "/small", "x");

    // Guards order and threadName, which the worker thread writes and this thread reads.
    QMutex mutex;
    QStringList order;
    QString threadName;
    // The direct connection makes the handler run on the worker thread, which is what lets it read
    // that thread's name and record the true order of completion. The name is captured by value
    // because the handler outlives this call; the rest refers to locals of the test.
    const auto track = [&](FileHashCalculatorTask* task, const QString& name) {
        QObject::connect(
            task, &FileHashCalculatorTask::finished, task,
            [&, name](int error, const QByteArray&) {
                const QMutexLocker locker(&mutex);
                order << name + ":" + FileHashCalculatorError::fromInt(error).name();
                threadName = QThread::currentThread()->objectName();
            },
            Qt::DirectConnection);
    };
    auto* big = new FileHashCalculatorTask(QCryptographicHash::Sha1, bigPath, 0, -1);
    auto* small = new FileHashCalculatorTask(QCryptographicHash::Sha1, smallPath, 0, -1);
    // Connected before the tasks are added, because the worker may finish the small one
    // immediately.
    track(big, "big");
    track(small, "small");
    // The big task goes in first, so the small one can end before it only if the worker alternates
    // between them after each step.
    TaskManager::instance()->addTask(big);
    TaskManager::instance()->addTask(small);
    ASSERT_TRUE(runUntil([&] {
        // Locked anew for each poll and released in between, so the worker can get in to append.
        const QMutexLocker locker(&mutex);
        return order.size() == 2;
    }));
    const QMutexLocker locker(&mutex);
    // The small file waits at most one step of the big one.
    EXPECT_EQ(order, QStringList({ "small:NoError", "big:NoError" }));
    EXPECT_EQ(threadName, QStringLiteral("reduv_core_file_hash_calculator_impl::TaskManager::m_workerThread"));
}

// Runs in a child process, since it destroys the application object. The threadsafe style starts
// the test again from the top in that child. Exit code 3 means the worker never reported, 1 that
// the thread object still exists after the application's destruction, 2 that the thread finished
// when the application was already gone, and 0 that all went as expected.
TEST(FileHashCalculatorTest, WorkerEndsWhileTheApplicationObjectStillExists)
{
    // The child ends the application object by hand and leaves at once, without returning.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString dir = test_support::makeScratchDir(QStringLiteral("calc-exit"));
    const QString path = writeTestFile(dir + "/f", "x");
    EXPECT_EXIT(
        {
            std::atomic<QThread*> worker = nullptr;
            auto* task = new FileHashCalculatorTask(QCryptographicHash::Sha1, path, 0, -1);
            QObject::connect(
                task, &FileHashCalculatorTask::finished, task,
                [&](int, const QByteArray&) { worker = QThread::currentThread(); }, Qt::DirectConnection);
            TaskManager::instance()->addTask(task);
            if (!runUntil([&] { return worker != nullptr; })) {
                // Leaves without running static destructors or exit handlers, so the exit code
                // depends on this test alone.
                std::_Exit(3);
            }
            std::atomic<bool> appAliveAtEnd = false;
            QObject::connect(
                worker.load(), &QThread::finished, worker.load(),
                [&] { appAliveAtEnd = QCoreApplication::instance() != nullptr; }, Qt::DirectConnection);
            const QPointer<QThread> guard(worker.load());
            QCoreApplication::instance()->~QCoreApplication();
            std::_Exit(!guard.isNull() ? 1 : !appAliveAtEnd ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
