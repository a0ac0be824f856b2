#include "SamplingThread.h"

#include "ExecutionMonitor.h"

#include <QDeadlineTimer>
#include <QDebug>

namespace system_info_kit_impl {

namespace {

const int kSamplePeriodMs = 1000;

} // namespace

SamplingThread::SamplingThread(QObject* parent)
    : QThread(parent)
{
}

void SamplingThread::requestStop()
{
    requestInterruption();
    // Taking the mutex orders this wake-up after the loop's check of the request.
    const QMutexLocker locker(&m_mutex);
    m_stopRequested.wakeAll();
}

void SamplingThread::run()
{
    ExecutionMonitor::execute([this] {
        while (!isInterruptionRequested()) {
            sampleAndEmit();
            const QDeadlineTimer pauseEnd(kSamplePeriodMs);
            QMutexLocker locker(&m_mutex);
            while (!isInterruptionRequested() && !pauseEnd.hasExpired()) {
                m_stopRequested.wait(&m_mutex, pauseEnd);
            }
        }
    });
}

void stopWorkerThread(SamplingThread* thread)
{
    thread->requestStop();
    if (thread->wait(2000)) {
        return;
    }
    qCritical() << "Can't normally exit thread. Terminating...";
    thread->terminate();
    thread->wait(100);
}

} // namespace system_info_kit_impl
