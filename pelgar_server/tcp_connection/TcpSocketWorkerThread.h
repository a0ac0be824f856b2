#pragma once

#include "SharedNetworkMessage.h"

#include <QList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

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
    // initialized there; the thread it went to.
    static TcpSocketWorkerThread* moveWorkerToRandomThread(TcpSocketWorker* worker);
    // A uniformly random pool thread.
    static TcpSocketWorkerThread* randomThread();
    // The pool thread with the fewest sockets in reception (TLS handshake and sniffing), a
    // random one among equals: a thread busy signing handshakes is handed no more of them while
    // another is free, so the clients it already serves do not wait behind them.
    static TcpSocketWorkerThread* leastBusyThread();

    // Counts one socket in reception on this thread until the last copy of the token goes.
    std::shared_ptr<void> beginReception();
    int receptionCount() const { return m_receptions.load(std::memory_order_relaxed); }

    // Runs the task on this thread, in the order of the other events queued to it.
    void post(std::function<void()> task);
    // Moves the object, which has no parent, with its children and the calls queued to them from
    // the calling thread (its own) to this one, where it is deleted when the thread ends unless it
    // was deleted before: a socket served here must not outlive the thread that serves it, nor be
    // freed from another.
    void adopt(QObject* object);

    // One queued call that sends the message through each named worker of this thread: a
    // message for many connections costs one event per thread, not one per connection. It
    // keeps its place among the other events queued to the thread, so each connection still
    // gets its messages in the order they were sent.
    void sendToWorkers(const QList<quint64>& workerSerials, const SharedOutgoingNetworkMessage& message);
    // The same for several messages in a row, in one queued call.
    void sendToWorkers(const QList<quint64>& workerSerials, const QList<SharedOutgoingNetworkMessage>& messages);

protected:
    void run() override;

private:
    // Lives on this thread: the receiver of the batched sends.
    QObject* const m_context;
    std::atomic<int> m_receptions { 0 };
};

} // namespace tcp_connection_impl
