#include "ExecutionMonitor.h"

#include "ExecutionMonitorImplLinux.h"

#include <QDebug>
#include <QString>
#include <QThread>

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

} // namespace

int ExecutionMonitor::execute(const std::function<void()>& body)
{
    execution_monitor_impl::ExecutionMonitorImplLinux::ensureForCurrentThread();
    try {
        body();
        return 0;
    } catch (const std::exception& e) {
        qCritical() << "std::exception: " << e.what();
    } catch (...) {
        // Thread cancellation unwinds through here as an exception without a C++ object, which
        // must go on, or the C library aborts. Caught by type it would bind a reference to null.
        if (!std::current_exception()) {
            throw;
        }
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
