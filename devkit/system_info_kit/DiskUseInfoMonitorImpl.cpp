/*
 * Subscribes a monitor to the worker of its path, which samples while it has receivers; each
 * sample is cached, then announced through changed().
 */
#include "DiskUseInfoMonitorImpl.h"

#include "DiskUseInfoWorker.h"

#include <QTimer>

namespace system_info_kit_impl {

DiskUseInfoMonitorImpl::DiskUseInfoMonitorImpl(const QString& path, QObject* parent)
    : DiskUseInfoMonitor(path, parent)
{
    qRegisterMetaType<DiskUseInfo>("DiskUseInfo");
    // Looked up by the path as the base class stored it, already in native separators.
    DiskUseInfoWorker* worker = DiskUseInfoWorker::forPath(this->path());
    connect(worker, &DiskUseInfoWorker::diskUseInfoChanged, this, &DiskUseInfoMonitorImpl::onDiskUseInfoChanged);
    // Deferred, so that the rule runs once this monitor's connections are gone.
    connect(this, &QObject::destroyed, worker,
        [worker] { QTimer::singleShot(0, worker, [worker] { worker->applyStartStopRule(); }); });
    // Run after the connect, or a first monitor would find no receiver and leave the thread
    // stopped.
    worker->applyStartStopRule();
}

void DiskUseInfoMonitorImpl::onDiskUseInfoChanged(const DiskUseInfo& diskUseInfo)
{
    m_diskUseInfo = diskUseInfo;
    emit changed();
}

} // namespace system_info_kit_impl
