#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

namespace system_info_kit_impl {

// A thread that takes a sample about once a second until it is asked to stop. The pause
// between samples ends as soon as a stop is requested, so stopping takes no longer than
// the sample in progress.
class SamplingThread : public QThread {
public:
    explicit SamplingThread(QObject* parent = nullptr);

    // Requests interruption and cuts the pause short.
    void requestStop();

protected:
    // One sample, taken and emitted on the thread itself.
    virtual void sampleAndEmit() = 0;

private:
    void run() override;

    QMutex m_mutex;
    QWaitCondition m_stopRequested;
};

// Requests a stop and waits up to 2000 ms; a thread that is still running then is
// terminated.
void stopWorkerThread(SamplingThread* thread);

} // namespace system_info_kit_impl
