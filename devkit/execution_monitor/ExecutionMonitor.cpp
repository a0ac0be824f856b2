#include "ExecutionMonitor.h"

#include "ExecutionMonitorImplLinux.h"

#include <QDebug>
#include <QString>
#include <QThread>

#include <cxxabi.h>
#include <exception>

namespace {

// Crashes under the guard, so the report names this thread.
class ExecutionMonitorCrashSimulatorWorkerThread : public QThread {
protected:
    void run() override
    {
        ExecutionMonitor::execute([] { ExecutionMonitor::simulateCrashInCurrentThread(); });
    }
};

}  // namespace

int ExecutionMonitor::execute(const std::function<void()>& body)
{
    execution_monitor_impl::ExecutionMonitorImplLinux::ensureForCurrentThread();
    try {
        body();
        return 0;
    } catch (const abi::__forced_unwind&) {
        // Thread cancellation unwinds through here and must go on, or the C library aborts.
        throw;
    } catch (const std::exception& e) {
        qCritical() << "std::exception: " << e.what();
    } catch (...) {
        qCritical() << "Unexpected exception";
    }
    return 1;
}

void ExecutionMonitor::setCrashReportCallback(const std::function<void(const QString&)>& callback)
{
    execution_monitor_impl::ExecutionMonitorImpl::setCrashReportCallback(callback);
}

void ExecutionMonitor::simulateCrashInCurrentThread()
{
    // The address comes from a run-time conversion and the read is volatile, so no
    // optimiser can drop or pre-compute it.
    const quintptr address = quintptr(QString(QStringLiteral("0")).toULongLong());
    const volatile qint64* array = reinterpret_cast<const volatile qint64*>(address);
    const qint64 value = array[2];
    qDebug() << value;
}

void ExecutionMonitor::simulateCrashInWorkerThread()
{
    // Never deleted: the process ends with its crash.
    auto* thread = new ExecutionMonitorCrashSimulatorWorkerThread;
    thread->setObjectName(QStringLiteral("ExecutionMonitorCrashSimulatorWorkerThread"));
    thread->start(QThread::InheritPriority);
}
