#include "CpuUseInfoWorker.h"

#include <QDebug>
#include <QMetaMethod>

namespace system_info_kit_impl {

namespace {

qint64 difference(quint64 current, quint64 previous)
{
    return qint64(current - previous);
}

// Counters read at slightly different moments can yield a share a little outside 0..100.
double clampedPercents(double value)
{
    return qBound(0.0, value, 100.0);
}

} // namespace

CpuUseInfoWorker* CpuUseInfoWorker::instance()
{
    static CpuUseInfoWorker worker;
    return &worker;
}

CpuUseInfoWorker::CpuUseInfoWorker()
{
    // A thread that was late to stop ends by itself; a monitor made meanwhile found it still
    // running, so the rule is applied again now that it has ended.
    connect(this, &QThread::finished, this, [this] {
        wait();
        applyStartStopRule();
    });
}

CpuUseInfoWorker::~CpuUseInfoWorker()
{
    stopAndWaitForEnd();
}

void CpuUseInfoWorker::applyStartStopRule()
{
    const bool listened = isSignalConnected(QMetaMethod::fromSignal(&CpuUseInfoWorker::cpuUseInfoChanged));
    if (listened && !isRunning()) {
        start(QThread::LowestPriority);
    } else if (!listened && isRunning()) {
        stopWorkerThread(this);
    }
}

void CpuUseInfoWorker::sampleAndEmit()
{
    emit cpuUseInfoChanged(sample());
}

CpuUseInfo CpuUseInfoWorker::sample()
{
    if (m_mainThreadId == 0) {
        m_mainThreadId = ProcFs::mainThreadId();
    }
    CpuTimes system;
    if (!ProcFs::readSystemTimes(&system)) {
        qCritical() << "Error on GetSystemTimes call";
        return CpuUseInfo();
    }
    CpuTimes process;
    if (!ProcFs::readProcessTimes(&process)) {
        qCritical() << "Error on GetProcessTimes call";
        return CpuUseInfo();
    }
    CpuTimes mainThread;
    if (!ProcFs::readThreadTimes(m_mainThreadId, &mainThread)) {
        qCritical() << "Error on GetThreadTimes call";
        return CpuUseInfo();
    }

    const qint64 systemDiff
        = difference(system.user, m_previousSystemTimes.user) + difference(system.kernel, m_previousSystemTimes.kernel);
    const qint64 idleDiff = difference(system.idle, m_previousSystemTimes.idle);
    const qint64 processDiff = difference(process.kernel, m_previousProcessTimes.kernel)
        + difference(process.user, m_previousProcessTimes.user);
    const qint64 mainThreadDiff = difference(mainThread.kernel, m_previousMainThreadTimes.kernel)
        + difference(mainThread.user, m_previousMainThreadTimes.user);
    m_previousSystemTimes = system;
    m_previousProcessTimes = process;
    m_previousMainThreadTimes = mainThread;
    return fromTimeDifferences(systemDiff, idleDiff, processDiff, mainThreadDiff);
}

CpuUseInfo CpuUseInfoWorker::fromTimeDifferences(qint64 system, qint64 idle, qint64 process, qint64 mainThread)
{
    // Each share is 0 when its divisor is not positive, rather than an infinite figure.
    const double total = system > 0 ? (1.0 - double(idle) / double(system)) * 100.0 : 0.0;
    const double byProcess = process > 0 && system > 0 ? double(process) / double(system) * 100.0 : 0.0;
    const double byMainThread = mainThread > 0 && process > 0 ? double(mainThread) / double(process) * 100.0 : 0.0;
    return CpuUseInfo(clampedPercents(total), clampedPercents(byProcess), clampedPercents(byMainThread));
}

} // namespace system_info_kit_impl
