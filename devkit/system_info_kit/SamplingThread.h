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
    // Requests a stop and waits for the end however long it takes: for destructors, which must
    // not free what the thread still uses.
    void stopAndWaitForEnd();
    // Stops the thread as stopWorkerThread does and deletes the object later: at once when the
    // thread has ended, else once it ends by itself.
    void stopAndDeleteLater();

protected:
    // One sample, taken and emitted on the thread itself.
    virtual void sampleAndEmit() = 0;

private:
    void run() override;

    QMutex m_mutex;
    QWaitCondition m_stopRequested;
};

// Requests a stop and waits up to 2000 ms. A thread still running then is never ended by force:
// it is logged as late and left to end by itself after its current sample. Returns whether the
// thread has ended; when it has not, its object must live until it emits finished.
bool stopWorkerThread(SamplingThread* thread);

} // namespace system_info_kit_impl
