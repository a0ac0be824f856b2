/*
 * Ties a monitor to the shared sampling thread: connecting to the worker's signal is what keeps
 * sampling going, and each sample is cached before changed() is emitted.
 */
#include "CpuUseInfoMonitorImpl.h"

#include "CpuUseInfoWorker.h"

#include <QTimer>

namespace system_info_kit_impl {

CpuUseInfoMonitorImpl::CpuUseInfoMonitorImpl(QObject* parent)
    : CpuUseInfoMonitor(parent)
{
    // The signal is emitted on the sampling thread, so its argument crosses in a queued call,
    // which needs the registered type.
    qRegisterMetaType<CpuUseInfo>("CpuUseInfo");
    CpuUseInfoWorker* worker = CpuUseInfoWorker::instance();
    connect(worker, &CpuUseInfoWorker::cpuUseInfoChanged, this, &CpuUseInfoMonitorImpl::onCpuUseInfoChanged);
    // Deferred, so that the rule runs once this monitor's connections are gone.
    connect(this, &QObject::destroyed, worker,
        [worker] { QTimer::singleShot(0, worker, [worker] { worker->applyStartStopRule(); }); });
    // Must follow the connect, since the rule counts connected receivers.
    worker->applyStartStopRule();
}

void CpuUseInfoMonitorImpl::onCpuUseInfoChanged(const CpuUseInfo& cpuUseInfo)
{
    m_cpuUseInfo = cpuUseInfo;
    emit changed();
}

} // namespace system_info_kit_impl
