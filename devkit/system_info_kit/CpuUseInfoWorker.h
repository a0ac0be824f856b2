#pragma once

#include "CpuUseInfo.h"
#include "ProcFs.h"
#include "SamplingThread.h"

namespace system_info_kit_impl {

// The one process-wide CPU sampling thread; it runs only while a monitor listens.
class CpuUseInfoWorker : public SamplingThread {
    Q_OBJECT

public:
    static CpuUseInfoWorker* instance();
    ~CpuUseInfoWorker() override;

    // One reading; the differences are taken to the previous successful one.
    CpuUseInfo sample();
    // Starts the thread when a receiver is connected, stops it when none is.
    void applyStartStopRule();

    // The figures from the time differences of one sampling period.
    static CpuUseInfo fromTimeDifferences(qint64 system, qint64 idle, qint64 process, qint64 mainThread);

signals:
    void cpuUseInfoChanged(const CpuUseInfo& cpuUseInfo);

protected:
    void sampleAndEmit() override;

private:
    CpuUseInfoWorker();

    // Touched only by the sampling thread.
    qint64 m_mainThreadId = 0;
    CpuTimes m_previousSystemTimes;
    CpuTimes m_previousProcessTimes;
    CpuTimes m_previousMainThreadTimes;
};

} // namespace system_info_kit_impl
