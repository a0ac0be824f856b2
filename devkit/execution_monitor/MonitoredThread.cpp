/*
 * Runs QThread's default event loop inside ExecutionMonitor::execute, on the started thread
 * itself.
 */
#include "MonitoredThread.h"

#include "ExecutionMonitor.h"

MonitoredThread::MonitoredThread(QObject* parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("MonitoredThread"));
}

void MonitoredThread::run()
{
    ExecutionMonitor::execute([this] { QThread::run(); });
}
