#pragma once

#include "CpuUseInfo.h"
#include "DiskUseInfo.h"
#include "PelgarServerHealth.h"

#include <QObject>
#include <QString>

class CpuUseInfoMonitor;
class DiskUseInfoMonitor;
class Engine;
class GreenTimer;

// The server-health sample administrators read: uptime, disk, memory and CPU figures, taken
// at most once per 1000 ms. The CPU and disk figures come from background monitors that
// sample once per second; they start when health is first asked for and stop after a while
// without questions, so an unwatched server does not walk its attachments tree forever. The
// database's figures cost no walk, so they are read at once while none is known; a figure once
// known stays until a newer one replaces it. Main thread only.
class PelgarServerHealthProbe : public QObject {
public:
    PelgarServerHealthProbe(Engine* engine, const QString& attachmentsDirectory, QObject* parent);

    // The current sample, refreshed first when the last one is more than 1000 ms old.
    const PelgarServerHealth& health();

    bool areMonitorsRunning() const { return m_cpuMonitor != nullptr; }

    static constexpr qint64 kSamplePeriodMs = 1000;
    // An administrator's view asks every few seconds while it is open.
    static constexpr qint64 kMonitorIdleStopMs = 60000;

private:
    PelgarServerHealth takeSample(qint64 now);
    void startMonitors();
    void stopMonitors();

    PelgarServerHealth m_sample;
    const qint64 m_startTime;
    qint64 m_lastSampleTime = 0;
    const QString m_databaseFilePathName;
    const QString m_attachmentsDirectory;
    CpuUseInfoMonitor* m_cpuMonitor = nullptr;
    DiskUseInfoMonitor* m_databaseDiskMonitor = nullptr;
    DiskUseInfoMonitor* m_attachmentsDiskMonitor = nullptr;
    // The monitors' last figures, kept while they are stopped and until restarted ones report.
    CpuUseInfo m_cpuUseInfo;
    DiskUseInfo m_databaseDiskUseInfo;
    DiskUseInfo m_attachmentsDiskUseInfo;
    GreenTimer* m_monitorIdleTimer;
};
