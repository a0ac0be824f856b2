#include "TcpSocketWorkerThread.h"

#include "EpollEventDispatcher.h"
#include "ExecutionMonitor.h"
#include "TcpSocketWorker.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <openssl/crypto.h>

namespace tcp_connection_impl {

namespace {

// Owns the pool's threads and ends them all at once.
class TcpSocketWorkerThreadList {
public:
    TcpSocketWorkerThreadList()
    {
        const int count = std::max(1, QThread::idealThreadCount());
        m_threads.reserve(count);
        for (int i = 0; i < count; ++i) {
            m_threads.append(new TcpSocketWorkerThread());
        }
        // Without the application object no event is delivered any more: the work queued on
        // the threads (initializations, sends, the deletions of workers) must run before it
        // goes, or workers, sockets and messages would be left behind.
        qAddPostRoutine(&TcpSocketWorkerThreadList::stopThreads);
    }
    ~TcpSocketWorkerThreadList()
    {
        stop(m_threads);
        qDeleteAll(m_threads);
    }
    TcpSocketWorkerThreadList(const TcpSocketWorkerThreadList&) = delete;
    TcpSocketWorkerThreadList& operator=(const TcpSocketWorkerThreadList&) = delete;

    static void stopThreads() { stop(TcpSocketWorkerThread::pool()); }

    // Every thread is told first and then waited for: each ends its own workers, all at once.
    static void stop(const QList<TcpSocketWorkerThread*>& threads)
    {
        for (TcpSocketWorkerThread* thread : threads) {
            thread->quit();
        }
        for (TcpSocketWorkerThread* thread : threads) {
            thread->wait();
        }
    }

    QList<TcpSocketWorkerThread*> m_threads;
};

} // namespace

TcpSocketWorkerThread::TcpSocketWorkerThread()
    : m_context(new QObject)
{
    m_context->moveToThread(this);
    // Each thread holds thousands of idle sockets: a wake-up must cost what is ready only.
    setEventDispatcher(new EpollEventDispatcher);
    setObjectName(QStringLiteral("TcpSocketWorkerThread-") + QString::number(quintptr(this), 16));
    start(QThread::InheritPriority);
}

TcpSocketWorkerThread::~TcpSocketWorkerThread()
{
    quit();
    wait();
    delete m_context;
}

void TcpSocketWorkerThread::sendToWorkers(
    const QList<quint64>& workerSerials, const SharedOutgoingNetworkMessage& message)
{
    QMetaObject::invokeMethod(
        m_context, [workerSerials, message] { TcpSocketWorker::sendToWorkersOfCurrentThread(workerSerials, message); },
        Qt::QueuedConnection);
}

void TcpSocketWorkerThread::sendToWorkers(
    const QList<quint64>& workerSerials, const QList<SharedOutgoingNetworkMessage>& messages)
{
    QMetaObject::invokeMethod(
        m_context,
        [workerSerials, messages] {
            for (const SharedOutgoingNetworkMessage& message : messages) {
                TcpSocketWorker::sendToWorkersOfCurrentThread(workerSerials, message);
            }
        },
        Qt::QueuedConnection);
}

void TcpSocketWorkerThread::run()
{
    ExecutionMonitor::execute([this] {
        exec();
        // What was queued before the quit, deferred deletions included, and then the workers
        // that nobody deleted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TcpSocketWorker::deleteWorkersOfCurrentThread();
        const QObjectList adopted = m_context->children();
        qDeleteAll(adopted);
        // What the deleted objects left for deferred deletion (a WebSocket's own socket).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    // TLS sockets leave per-thread OpenSSL state, which the library would free only after
    // the thread has been waited for: too late for a process that exits right then.
    OPENSSL_thread_stop();
}

const QList<TcpSocketWorkerThread*>& TcpSocketWorkerThread::pool()
{
    // A function-local static: its one-time construction is safe against concurrent first calls.
    static const TcpSocketWorkerThreadList list;
    return list.m_threads;
}

TcpSocketWorkerThread* TcpSocketWorkerThread::randomThread()
{
    const QList<TcpSocketWorkerThread*>& threads = pool();
    return threads.at(qsizetype(QRandomGenerator::global()->bounded(quint32(threads.size()))));
}

TcpSocketWorkerThread* TcpSocketWorkerThread::leastBusyThread()
{
    const QList<TcpSocketWorkerThread*>& threads = pool();
    // Counted from a random start, so that equals share the sockets.
    const qsizetype start = qsizetype(QRandomGenerator::global()->bounded(quint32(threads.size())));
    TcpSocketWorkerThread* chosen = nullptr;
    for (qsizetype i = 0; i < threads.size(); ++i) {
        TcpSocketWorkerThread* thread = threads.at((start + i) % threads.size());
        if (chosen == nullptr || thread->receptionCount() < chosen->receptionCount()) {
            chosen = thread;
        }
    }
    return chosen;
}

std::shared_ptr<void> TcpSocketWorkerThread::beginReception()
{
    m_receptions.fetch_add(1, std::memory_order_relaxed);
    return std::shared_ptr<void>(nullptr, [this](void*) { m_receptions.fetch_sub(1, std::memory_order_relaxed); });
}

void TcpSocketWorkerThread::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
}

void TcpSocketWorkerThread::adopt(QObject* object)
{
    // Posted first and moved along with the object: no call of another thread can reach it before
    // it is here, and one that goes before it runs takes the call with it.
    QMetaObject::invokeMethod(
        object, [object, context = m_context] { object->setParent(context); }, Qt::QueuedConnection);
    object->moveToThread(this);
}

TcpSocketWorkerThread* TcpSocketWorkerThread::moveWorkerToRandomThread(TcpSocketWorker* worker)
{
    TcpSocketWorkerThread* thread = randomThread();
    worker->moveToThread(thread);
    QMetaObject::invokeMethod(worker, &TcpSocketWorker::initialize, Qt::AutoConnection);
    return thread;
}

} // namespace tcp_connection_impl
