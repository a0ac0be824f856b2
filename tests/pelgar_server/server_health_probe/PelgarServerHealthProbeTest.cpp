#include "PelgarServerHealthProbe.h"
#include "CpuUseInfoMonitor.h"
#include "DiskUseInfo.h"
#include "DiskUseInfoMonitor.h"
#include "EventLoopWait.h"
#include "FileUtil.h"
#include "GreenTimer.h"
#include "TestEnvironment.h"
#include "engine_impl/EngineImpl.h"
#include "storage_impl/StorageImpl.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A probe over the engine of a fresh database, with an attachments directory holding 1000 bytes.
class PelgarServerHealthProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString root = test_support::makeScratchDir(QStringLiteral("health"));
        m_engine = std::make_unique<engine_impl::EngineImpl>(
            new StorageImpl(root + QStringLiteral("/pelgar.db"), nullptr), nullptr);
        m_attachmentsDirectory = root + QStringLiteral("/attachments");
        const QString& attachments = m_attachmentsDirectory;
        ASSERT_TRUE(QDir().mkpath(attachments + QStringLiteral("/ab/cd")));
        ASSERT_TRUE(FileUtil::writeAll(attachments + QStringLiteral("/ab/cd/one"), QByteArray(600, 'x')));
        ASSERT_TRUE(FileUtil::writeAll(attachments + QStringLiteral("/two"), QByteArray(400, 'y')));
        m_probe = std::make_unique<PelgarServerHealthProbe>(m_engine.get(), attachments, nullptr);
    }

    void TearDown() override
    {
        m_probe.reset();
        m_engine.reset();
    }

    qsizetype monitorCount() const
    {
        return m_probe->findChildren<CpuUseInfoMonitor*>().size() + m_probe->findChildren<DiskUseInfoMonitor*>().size();
    }

    // Waits for a sample newer than the given one.
    PelgarServerHealth nextSample(const PelgarServerHealth& previous)
    {
        PelgarServerHealth sample;
        EXPECT_TRUE(runUntil([&] {
            sample = m_probe->health();
            return sample.samplingTimestampInMillis() != previous.samplingTimestampInMillis();
        }));
        return sample;
    }

    QString m_attachmentsDirectory;
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
    std::unique_ptr<PelgarServerHealthProbe> m_probe;
};

TEST_F(PelgarServerHealthProbeTest, FirstSampleHasClockMemoryAndTheDatabasesDiskFigures)
{
    EXPECT_EQ(monitorCount(), 0);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const PelgarServerHealth health = m_probe->health();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    EXPECT_FALSE(health.isNull());
    EXPECT_GE(health.samplingTimestampInMillis(), before);
    EXPECT_LE(health.samplingTimestampInMillis(), after);
    EXPECT_GE(health.serverUptimeInMillis(), 0);
    EXPECT_GT(health.totalRamInBytes(), 0);
    EXPECT_GT(health.freeRamInBytes(), 0);
    EXPECT_GT(health.ramUsedByCurrentProcessInBytes(), 0);
    // A file's figures cost no walk: they are there at once, as its monitor will report them.
    const DiskUseInfo database = DiskUseInfo::ofFile(m_engine->databaseFilePathName());
    ASSERT_FALSE(database.isNull());
    EXPECT_GT(health.diskSpaceUsedByDatabaseInBytes(), 0);
    EXPECT_EQ(health.diskSpaceUsedByDatabaseInBytes(), database.diskSpaceUsedByPathInBytes());
    EXPECT_EQ(health.totalDiskSpaceInBytes(), database.totalDiskSpaceInBytes());
    EXPECT_GT(health.totalDiskSpaceInBytes(), health.diskSpaceUsedByDatabaseInBytes());
    // A tree is walked by its monitor first.
    EXPECT_EQ(health.diskSpaceUsedByAttachmentsInBytes(), 0);
    EXPECT_EQ(health.totalCpuUsageInPercents(), 0);
    EXPECT_EQ(health.tcpDataInputInBytesPerSecond(), 0);
    EXPECT_EQ(health.tcpDataOutputInBytesPerSecond(), 0);
    EXPECT_EQ(health.udpDataInputInBytesPerSecond(), 0);
    EXPECT_EQ(health.udpDataOutputInBytesPerSecond(), 0);
    // Asking started the monitors.
    EXPECT_EQ(monitorCount(), 3);
}

TEST_F(PelgarServerHealthProbeTest, SampleIsKeptForASecondThenRetakenWithTheMonitorsFigures)
{
    const PelgarServerHealth first = m_probe->health();
    EXPECT_EQ(m_probe->health().samplingTimestampInMillis(), first.samplingTimestampInMillis());

    PelgarServerHealth later = nextSample(first);
    EXPECT_GT(later.samplingTimestampInMillis(), first.samplingTimestampInMillis() + 1000);
    ASSERT_TRUE(runUntil([&] {
        later = m_probe->health();
        return later.diskSpaceUsedByAttachmentsInBytes() == 1000 && later.diskSpaceUsedByDatabaseInBytes() > 0;
    }));
    EXPECT_GT(later.totalDiskSpaceInBytes(), later.diskSpaceUsedByDatabaseInBytes());
    EXPECT_GE(later.serverUptimeInMillis(), 1000);
    EXPECT_EQ(later.tcpDataInputInBytesPerSecond(), 0);
}

TEST_F(PelgarServerHealthProbeTest, IdleMonitorsStopAndTheirLastFiguresStay)
{
    PelgarServerHealth health = m_probe->health();
    ASSERT_TRUE(runUntil([&] {
        health = m_probe->health();
        return health.diskSpaceUsedByAttachmentsInBytes() == 1000;
    }));

    // What the idle timer does after a minute without questions.
    emit m_probe->findChild<GreenTimer*>()->timeout();
    EXPECT_EQ(monitorCount(), 0);
    EXPECT_FALSE(m_probe->areMonitorsRunning());

    // The next question restarts them and, before they report, the last figures stand.
    runFor(1100);
    const PelgarServerHealth next = m_probe->health();
    EXPECT_GT(next.samplingTimestampInMillis(), health.samplingTimestampInMillis());
    EXPECT_TRUE(m_probe->areMonitorsRunning());
    EXPECT_EQ(next.diskSpaceUsedByAttachmentsInBytes(), 1000);
}

// A reading that fails (here the attachments folder is gone) tells nothing: the last known
// figure stands instead of a zero.
TEST_F(PelgarServerHealthProbeTest, AFailedReadingKeepsTheLastKnownFigure)
{
    PelgarServerHealth health = m_probe->health();
    ASSERT_TRUE(runUntil([&] {
        health = m_probe->health();
        return health.diskSpaceUsedByAttachmentsInBytes() == 1000;
    }));
    auto* attachmentsMonitor = m_probe->findChildren<DiskUseInfoMonitor*>().last();
    ASSERT_EQ(attachmentsMonitor->path(), QDir::toNativeSeparators(m_attachmentsDirectory));
    // A walk under way while the folder goes may still see part of it: the figure to keep is
    // the monitor's last reading.
    qint64 lastKnown = health.diskSpaceUsedByAttachmentsInBytes();
    QObject::connect(attachmentsMonitor, &DiskUseInfoMonitor::changed, [&] {
        if (!attachmentsMonitor->diskUseInfo().isNull()) {
            lastKnown = attachmentsMonitor->diskUseInfo().diskSpaceUsedByPathInBytes();
        }
    });
    ASSERT_TRUE(QDir().rename(m_attachmentsDirectory, m_attachmentsDirectory + QStringLiteral(".gone")));
    ASSERT_TRUE(runUntil([&] { return attachmentsMonitor->diskUseInfo().isNull(); }));

    EXPECT_EQ(nextSample(health).diskSpaceUsedByAttachmentsInBytes(), lastKnown);
}

} // namespace
