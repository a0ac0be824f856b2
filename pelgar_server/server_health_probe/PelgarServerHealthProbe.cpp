#include "PelgarServerHealthProbe.h"

#include "CpuUseInfoMonitor.h"
#include "DiskUseInfoMonitor.h"
#include "Engine.h"
#include "GreenTimer.h"
#include "MemoryUseInfo.h"

#include <QDateTime>

namespace {

// A monitor's failed reading (an unreadable counter, a path gone for a moment) says nothing:
// the last known figures stand rather than zeros.
template <typename Info> void keepKnown(Info& kept, const Info& latest)
{
    if (!latest.isNull()) {
        kept = latest;
    }
}

} // namespace

PelgarServerHealthProbe::PelgarServerHealthProbe(Engine* engine, const QString& attachmentsDirectory, QObject* parent)
    : QObject(parent)
    , m_startTime(QDateTime::currentMSecsSinceEpoch())
    , m_databaseFilePathName(engine->databaseFilePathName())
    , m_attachmentsDirectory(attachmentsDirectory)
    , m_monitorIdleTimer(new GreenTimer(this))
{
    m_monitorIdleTimer->setSingleShot(true);
    m_monitorIdleTimer->setInterval(kMonitorIdleStopMs);
    connect(m_monitorIdleTimer, &GreenTimer::timeout, this, [this] { stopMonitors(); });
}

const PelgarServerHealth& PelgarServerHealthProbe::health()
{
    if (!m_cpuMonitor) {
        startMonitors();
    }
    m_monitorIdleTimer->start();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastSampleTime + kSamplePeriodMs < now) {
        m_lastSampleTime = now;
        m_sample = takeSample(now);
    }
    return m_sample;
}

// The sample bears the time it is kept from, so that samples are a period apart to the millisecond.
PelgarServerHealth PelgarServerHealthProbe::takeSample(qint64 now)
{
    const MemoryUseInfo memory = MemoryUseInfo::current();
    if (m_databaseDiskUseInfo.isNull()) {
        m_databaseDiskUseInfo = DiskUseInfo::ofFile(m_databaseFilePathName);
    }
    // Figures not known yet (the CPU's before its first period, the attachments' before their
    // first walk) read as zeros.
    return PelgarServerHealth(now - m_startTime, now, m_databaseDiskUseInfo.totalDiskSpaceInBytes(),
        m_databaseDiskUseInfo.diskSpaceUsedByPathInBytes(), m_attachmentsDiskUseInfo.diskSpaceUsedByPathInBytes(),
        memory.totalRamInBytes(), memory.freeRamInBytes(), memory.ramUsedByCurrentProcessInBytes(),
        m_cpuUseInfo.totalCpuUsageInPercents(), m_cpuUseInfo.cpuUsageByCurrentProcessInPercents(),
        m_cpuUseInfo.cpuUsageByMainThreadInPercents(), 0, 0, 0, 0);
}

void PelgarServerHealthProbe::startMonitors()
{
    m_cpuMonitor = CpuUseInfoMonitor::create(this);
    connect(m_cpuMonitor, &CpuUseInfoMonitor::changed, this,
        [this] { keepKnown(m_cpuUseInfo, m_cpuMonitor->cpuUseInfo()); });
    m_databaseDiskMonitor = DiskUseInfoMonitor::create(m_databaseFilePathName, this);
    connect(m_databaseDiskMonitor, &DiskUseInfoMonitor::changed, this,
        [this] { keepKnown(m_databaseDiskUseInfo, m_databaseDiskMonitor->diskUseInfo()); });
    m_attachmentsDiskMonitor = DiskUseInfoMonitor::create(m_attachmentsDirectory, this);
    connect(m_attachmentsDiskMonitor, &DiskUseInfoMonitor::changed, this,
        [this] { keepKnown(m_attachmentsDiskUseInfo, m_attachmentsDiskMonitor->diskUseInfo()); });
}

void PelgarServerHealthProbe::stopMonitors()
{
    // Deleting the last monitor of a path or of the CPU stops its sampling thread.
    delete m_cpuMonitor;
    delete m_databaseDiskMonitor;
    delete m_attachmentsDiskMonitor;
    m_cpuMonitor = nullptr;
    m_databaseDiskMonitor = nullptr;
    m_attachmentsDiskMonitor = nullptr;
}
