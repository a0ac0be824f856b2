/*
 * Runs the CPU and disk monitors against the live system, and a sampling thread against a sample
 * that the test itself holds up. Samples reach a test through the `changed` signal of a monitor,
 * so the tests wait by running the main thread's events rather than by sleeping. Workers hang
 * below the application object, where the tests look them up by path, and QPointers show when one
 * has been destroyed. Monitors are released by the tests, while workers go away later through
 * deferred deletion, which has to be driven explicitly here.
 */
#include "CpuUseInfo.h"
#include "CpuUseInfoMonitor.h"
#include "DiskUseInfo.h"
#include "DiskUseInfoMonitor.h"
#include "DiskUseInfoWorker.h"
#include "SamplingThread.h"

#include "EventLoopWait.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QSignalSpy>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using system_info_kit_impl::DiskUseInfoWorker;
using system_info_kit_impl::SamplingThread;

namespace {

// Runs queued calls and deferred deletions until the condition holds or 10 s pass.
bool processUntil(const std::function<bool()>& condition)
{
    return runUntil([&condition] {
        // Processing events does not by itself carry out a deleteLater() that was called outside a
        // running event loop, so these deletions are sent explicitly. Without this, a wait for a
        // worker to vanish could run into the time limit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return condition();
    });
}

// Waits for the next `changed` of a monitor.
bool nextChange(QObject* monitor)
{
    // The spy is new in each call, so a change that was delivered earlier does not count. The
    // signal is given by name because the parameter is a plain QObject, which serves for any
    // monitor class.
    QSignalSpy spy(monitor, SIGNAL(changed()));
    return processUntil([&spy] { return spy.count() > 0; });
}

// Finds the workers among the direct children of the application object. A worker that has stopped
// but still awaits deletion is expected not to match any more, which the test of the retiring
// worker relies on.
QList<DiskUseInfoWorker*> workersFor(const QString& path)
{
    QList<DiskUseInfoWorker*> workers;
    for (QObject* child : QCoreApplication::instance()->children()) {
        auto* worker = qobject_cast<DiskUseInfoWorker*>(child);
        if (worker && worker->objectName() == "DiskUseInfoWorker" && worker->path() == path) {
            workers.append(worker);
        }
    }
    return workers;
}

// With the default mode an existing file is replaced; with Append the bytes are added to it. A
// failed assertion leaves only this helper, so the calling test is marked as failed but goes on.
void writeBytes(const QString& path, qint64 size, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    ASSERT_TRUE(file.open(mode));
    ASSERT_EQ(file.write(QByteArray(size, 'x')), size);
}

TEST(CpuUseInfoMonitorTest, BusyMainThreadDominatesTheProcess)
{
    std::unique_ptr<CpuUseInfoMonitor> monitor(CpuUseInfoMonitor::create(nullptr));
    EXPECT_TRUE(monitor->cpuUseInfo().isNull());
    EXPECT_EQ(monitor->cpuUseInfo().cpuUsageByMainThreadInPercents(), 0.0);

    int changes = 0;
    QObject::connect(monitor.get(), &CpuUseInfoMonitor::changed, [&changes] { ++changes; });
    // Keep the main thread busy for two whole sampling periods after the first sample.
    const QDeadlineTimer deadline(kGenerousWaitMs);
    // The events are run between spins of 20 ms, so `changed` can arrive while the thread stays
    // busy nearly all the time. The third change closes the second full period of spinning; the
    // deadline ends the loop if samples fail to come.
    while (changes < 3 && !deadline.hasExpired()) {
        QElapsedTimer spin;
        spin.start();
        // Being volatile, the counter keeps the compiler from removing the busy loop.
        volatile quint64 sink = 0;
        while (spin.elapsed() < 20) {
            sink = sink + 1;
        }
        QCoreApplication::processEvents();
    }
    ASSERT_GE(changes, 3);
    const CpuUseInfo& info = monitor->cpuUseInfo();
    ASSERT_FALSE(info.isNull());
    // This figure is the main thread's share of the process's own CPU time, not of the machine's,
    // so the bound does not depend on the number of cores.
    EXPECT_GT(info.cpuUsageByMainThreadInPercents(), 50.0) << info.toString().toStdString();
    EXPECT_GT(info.cpuUsageByCurrentProcessInPercents(), 0.0);
    EXPECT_GT(info.totalCpuUsageInPercents(), 0.0);
    EXPECT_LE(info.totalCpuUsageInPercents(), 100.0);
}

// The tests compare exact byte totals of the directory, so it must be empty when a test starts.
class DiskUseInfoMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = test_support::makeScratchDir(QStringLiteral("disk")); }

    QString m_dir;
};

TEST_F(DiskUseInfoMonitorTest, GrowingFileAndRemovedPath)
{
    const QString path = m_dir + "/data.db";
    writeBytes(path, 1000);
    std::unique_ptr<DiskUseInfoMonitor> monitor(DiskUseInfoMonitor::create(path, nullptr));
    // The path is known at once, but the figures stay null until the first sample has been
    // delivered.
    EXPECT_TRUE(monitor->diskUseInfo().isNull());
    EXPECT_EQ(monitor->path(), path);

    ASSERT_TRUE(nextChange(monitor.get()));
    const DiskUseInfo first = monitor->diskUseInfo();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.path(), path);
    EXPECT_EQ(first.diskSpaceUsedByPathInBytes(), 1000);
    EXPECT_GT(first.totalDiskSpaceInBytes(), 0);
    EXPECT_GE(first.totalDiskSpaceInBytes(), first.freeDiskSpaceInBytes());

    writeBytes(path, 1048576, QIODevice::Append);
    ASSERT_TRUE(nextChange(monitor.get()));
    EXPECT_EQ(monitor->diskUseInfo().diskSpaceUsedByPathInBytes(), 1000 + 1048576);

    ASSERT_TRUE(QFile::remove(path));
    // A missing path is reported as a change to a null value, not by silence, so a listener learns
    // that the old figures no longer hold.
    ASSERT_TRUE(nextChange(monitor.get()));
    EXPECT_TRUE(monitor->diskUseInfo().isNull());
    // Samples keep coming while the path is missing.
    EXPECT_TRUE(nextChange(monitor.get()));
}

TEST_F(DiskUseInfoMonitorTest, DirectoryCountsVisibleRegularFilesOnly)
{
    ASSERT_TRUE(QDir(m_dir).mkpath("sub/deeper"));
    ASSERT_TRUE(QDir(m_dir).mkpath(".hidden"));
    ASSERT_TRUE(QDir(m_dir).mkpath("elsewhere"));
    writeBytes(m_dir + "/a", 100);
    writeBytes(m_dir + "/sub/deeper/b", 20);
    writeBytes(m_dir + "/.hidden/c", 4000);
    writeBytes(m_dir + "/.dotfile", 300);
    writeBytes(m_dir + "/elsewhere/d", 5000);
    // Following the links would spoil both totals: the file link would count the 100 bytes of `a`
    // again, and the directory link would add the 5000 bytes of `d` below `sub`.
    ASSERT_TRUE(QFile::link(m_dir + "/a", m_dir + "/link-to-file"));
    ASSERT_TRUE(QFile::link(m_dir + "/elsewhere", m_dir + "/sub/link-to-dir"));
    const QString path = m_dir + "/sub";
    writeBytes(path + "/e", 1);

    std::unique_ptr<DiskUseInfoMonitor> whole(DiskUseInfoMonitor::create(m_dir, nullptr));
    std::unique_ptr<DiskUseInfoMonitor> sub(DiskUseInfoMonitor::create(path, nullptr));
    ASSERT_TRUE(nextChange(whole.get()));
    // The first sample of `sub` may already have arrived during the wait for `whole`, so this
    // looks at the value instead of waiting for another change.
    ASSERT_TRUE(processUntil([&] { return !sub->diskUseInfo().isNull(); }));
    // The hidden directory's 4000 bytes and the dotfile's 300 are left out, which gives 5121 here
    // and 21 for `sub`.
    EXPECT_EQ(whole->diskUseInfo().diskSpaceUsedByPathInBytes(), 100 + 20 + 5000 + 1);
    EXPECT_EQ(sub->diskUseInfo().diskSpaceUsedByPathInBytes(), 20 + 1);
}

TEST_F(DiskUseInfoMonitorTest, MonitorsOfOnePathShareOneWorker)
{
    LogCapture log;
    std::unique_ptr<DiskUseInfoMonitor> a(DiskUseInfoMonitor::create(m_dir, nullptr));
    std::unique_ptr<DiskUseInfoMonitor> b(DiskUseInfoMonitor::create(m_dir, nullptr));
    ASSERT_EQ(workersFor(m_dir).size(), 1);
    const QPointer<DiskUseInfoWorker> worker = workersFor(m_dir).first();
    EXPECT_TRUE(worker->isRunning());

    // Dropping one of two monitors must not stop the worker they share; a further change seen by
    // `b` shows that it still samples. Only when the last monitor goes does the worker retire.
    a.reset();
    ASSERT_TRUE(nextChange(b.get()));
    ASSERT_FALSE(worker.isNull());
    EXPECT_TRUE(worker->isRunning());

    b.reset();
    ASSERT_TRUE(processUntil([&worker] { return worker.isNull(); }));
    EXPECT_TRUE(workersFor(m_dir).isEmpty());

    // A later monitor of the path makes a new worker.
    std::unique_ptr<DiskUseInfoMonitor> c(DiskUseInfoMonitor::create(m_dir, nullptr));
    ASSERT_EQ(workersFor(m_dir).size(), 1);
    EXPECT_TRUE(nextChange(c.get()));
    EXPECT_FALSE(log.contains("Terminating"));
}

TEST_F(DiskUseInfoMonitorTest, MonitorMadeWhileTheOldWorkerIsRetiringGetsSamples)
{
    std::unique_ptr<DiskUseInfoMonitor> a(DiskUseInfoMonitor::create(m_dir, nullptr));
    const QPointer<DiskUseInfoWorker> old = workersFor(m_dir).first();
    a.reset();
    // Only the deferred rule runs: the old worker stops, its deletion is still pending.
    QCoreApplication::sendPostedEvents(old, QEvent::MetaCall);
    ASSERT_FALSE(old.isNull());
    ASSERT_FALSE(old->isRunning());
    std::unique_ptr<DiskUseInfoMonitor> b(DiskUseInfoMonitor::create(m_dir, nullptr));
    // The stopped worker would give no more samples, so the new monitor must not be attached to it
    // although the object still exists.
    ASSERT_EQ(workersFor(m_dir).size(), 1);
    EXPECT_NE(workersFor(m_dir).first(), old.data());
    EXPECT_TRUE(nextChange(b.get()));
    // The wait in nextChange() also sends deferred deletions, so the old worker is gone by now.
    EXPECT_TRUE(old.isNull());
    EXPECT_FALSE(b->diskUseInfo().isNull());
}

TEST_F(DiskUseInfoMonitorTest, StopDuringAWalkOfALargeTree)
{
    // The 20 directories of 250 files make 5000 entries, so that the walk takes a while and the
    // monitor can be dropped during it.
    for (int d = 0; d < 20; ++d) {
        const QString sub = m_dir + "/d" + QString::number(d);
        ASSERT_TRUE(QDir().mkpath(sub));
        for (int f = 0; f < 250; ++f) {
            writeBytes(sub + "/f" + QString::number(f), 1);
        }
    }
    LogCapture log;
    std::unique_ptr<DiskUseInfoMonitor> monitor(DiskUseInfoMonitor::create(m_dir, nullptr));
    const QPointer<DiskUseInfoWorker> worker = workersFor(m_dir).first();
    monitor.reset();
    ASSERT_TRUE(processUntil([&worker] { return worker.isNull(); }));
    // Stopping in the middle of a walk has to be quiet: a single captured message fails the test
    // and is printed.
    EXPECT_EQ(log.count(), 0) << log.texts().join('\n').toStdString();
}

// A sample the test holds up: it begins, then waits (in a cancellation point, as a file system
// call would) until the test lets it end. Owned by the test, so it outlives the thread object.
struct HeldSample {
    // Guards the three flags below, which the test and the sampling thread share.
    QMutex mutex;
    // Serves both directions, the start of the sample and its release, so a waiter has to check
    // its own flag again after waking.
    QWaitCondition changed;
    bool begun = false;
    bool released = false;
    bool ended = false;
};

class HeldSampler : public SamplingThread {
public:
    explicit HeldSampler(HeldSample* sample)
        : m_sample(sample)
    {
    }
    // The wait belongs in this destructor and not just in a base class: once it has returned, the
    // override of sampleAndEmit() and `m_sample` are no longer there for a running thread.
    ~HeldSampler() override { stopAndWaitForEnd(); }

protected:
    void sampleAndEmit() override
    {
        QMutexLocker locker(&m_sample->mutex);
        m_sample->begun = true;
        m_sample->changed.wakeAll();
        // Waiting gives up the mutex, so the test can take it and set `released`; the loop covers
        // wake-ups that come without a release.
        while (!m_sample->released) {
            m_sample->changed.wait(&m_sample->mutex);
        }
        m_sample->ended = true;
    }

private:
    HeldSample* m_sample;
};

TEST(SamplingThreadTest, AThreadLateToStopIsLeftToEndByItselfAndItsObjectOutlivesIt)
{
    HeldSample sample;
    LogCapture log;
    const QPointer<HeldSampler> thread = new HeldSampler(&sample);
    thread->start();
    {
        const QDeadlineTimer deadline(kGenerousWaitMs);
        QMutexLocker locker(&sample.mutex);
        // A wait that reaches the deadline returns false and ends the loop, and the assertion
        // after it then reports that no sample began.
        while (!sample.begun && sample.changed.wait(&sample.mutex, deadline)) { }
        ASSERT_TRUE(sample.begun);
    }
    thread->stopAndDeleteLater();
    // Would destroy the object now if its deletion had already been posted. It must survive, since
    // its thread is still inside the held sample.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(thread.isNull());
    EXPECT_TRUE(thread->isRunning());
    EXPECT_TRUE(log.contains("Leaving it to end by itself")) << log.texts().join('\n').toStdString();

    {
        QMutexLocker locker(&sample.mutex);
        sample.released = true;
        sample.changed.wakeAll();
    }
    // Once the sample is released the thread can finish, and only then may its object be deleted.
    ASSERT_TRUE(processUntil([&thread] { return thread.isNull(); }));
    EXPECT_TRUE(sample.ended);
    EXPECT_FALSE(log.contains("Terminating"));
}

} // namespace
