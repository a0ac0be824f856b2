#pragma once

#include <QList>
#include <QThread>

namespace tcp_connection_impl {

class TcpSocketWorker;

// One thread of the process-wide pool that serves every client socket; its event loop runs
// under the execution monitor. Started when constructed; stopped and waited for when deleted.
class TcpSocketWorkerThread : public QThread {
    Q_OBJECT

public:
    TcpSocketWorkerThread();
    ~TcpSocketWorkerThread() override;

    // One thread per logical processor, built on the first call; the threads end when the
    // application object is destroyed, or at process exit when there is none.
    static const QList<TcpSocketWorkerThread*>& pool();

    // Moves the worker (its socket with it) to a uniformly random pool thread and has it
    // initialized there.
    static void moveWorkerToRandomThread(TcpSocketWorker* worker);

protected:
    void run() override;
};

} // namespace tcp_connection_impl
