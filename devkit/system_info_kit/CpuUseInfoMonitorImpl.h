/*
 * Holds a CPU sample in each monitor, so reading it measures nothing.
 */
#pragma once

#include "CpuUseInfo.h"
#include "CpuUseInfoMonitor.h"

namespace system_info_kit_impl {

class CpuUseInfoMonitorImpl : public CpuUseInfoMonitor {
    Q_OBJECT

public:
    explicit CpuUseInfoMonitorImpl(QObject* parent);

    // The reference is to the member and must not outlive the monitor.
    const CpuUseInfo& cpuUseInfo() const override { return m_cpuUseInfo; }

private:
    void onCpuUseInfoChanged(const CpuUseInfo& cpuUseInfo);

    CpuUseInfo m_cpuUseInfo;
};

} // namespace system_info_kit_impl
