#include "SamplingThread.h"

#include "ExecutionMonitor.h"

#include <QDeadlineTimer>
#include <QDebug>

namespace system_info_kit_impl {

namespace {

const int kSamplePeriodMs = 1000;
const int kStopWaitMs = 2000;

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

void SamplingThread::stopAndWaitForEnd()
{
    requestStop();
    // No bound: the thread checks for the stop between samples, and the object it runs in must
    // outlive it.
    wait();
}

void SamplingThread::stopAndDeleteLater()
{
    if (isRunning() && !stopWorkerThread(this)) {
        connect(this, &QThread::finished, this, &QObject::deleteLater);
        // Ended between the wait and the connection: its finished may have gone unheard.
        if (isRunning()) {
            return;
        }
    }
    deleteLater();
}

bool stopWorkerThread(SamplingThread* thread)
{
    thread->requestStop();
    if (thread->wait(kStopWaitMs)) {
        return true;
    }
    // Ending a thread by force kills it wherever it stands, locks and unwinding included, and
    // takes the process with it; a slow sample only delays the end that was asked for.
    qWarning().nospace() << "Can't normally exit thread within " << kStopWaitMs
                         << " ms. Leaving it to end by itself...";
    return false;
}

} // namespace system_info_kit_impl
