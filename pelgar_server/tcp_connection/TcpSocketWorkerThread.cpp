#include "TcpSocketWorkerThread.h"

#include "TcpSocketWorker.h"

#include <QRandomGenerator>

namespace tcp_connection_impl {

namespace {

// Owns the pool's threads; at process exit it ends them in list order.
class TcpSocketWorkerThreadList {
public:
    TcpSocketWorkerThreadList()
    {
        const int count = std::max(1, QThread::idealThreadCount());
        m_threads.reserve(count);
        for (int i = 0; i < count; ++i) {
            m_threads.append(new TcpSocketWorkerThread());
        }
    }
    ~TcpSocketWorkerThreadList() { qDeleteAll(m_threads); }
    TcpSocketWorkerThreadList(const TcpSocketWorkerThreadList&) = delete;
    TcpSocketWorkerThreadList& operator=(const TcpSocketWorkerThreadList&) = delete;

    QList<TcpSocketWorkerThread*> m_threads;
};

} // namespace

TcpSocketWorkerThread::TcpSocketWorkerThread()
{
    setObjectName(QStringLiteral("TcpSocketWorkerThread-") + QString::number(quintptr(this), 16));
    start(QThread::InheritPriority);
}

TcpSocketWorkerThread::~TcpSocketWorkerThread()
{
    quit();
    wait();
}

const QList<TcpSocketWorkerThread*>& TcpSocketWorkerThread::pool()
{
    // A function-local static: its one-time construction is safe against concurrent first calls.
    static const TcpSocketWorkerThreadList list;
    return list.m_threads;
}

void TcpSocketWorkerThread::moveWorkerToRandomThread(TcpSocketWorker* worker)
{
    const QList<TcpSocketWorkerThread*>& threads = pool();
    TcpSocketWorkerThread* thread = threads.at(qsizetype(QRandomGenerator::global()->bounded(quint32(threads.size()))));
    worker->moveToThread(thread);
    QMetaObject::invokeMethod(worker, &TcpSocketWorker::initialize, Qt::AutoConnection);
}

} // namespace tcp_connection_impl
