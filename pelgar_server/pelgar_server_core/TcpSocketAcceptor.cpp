#include "TcpSocketAcceptor.h"

#include "PelgarServer.h"
#include "TcpConnectionPool.h"
#include "TcpListener.h"
#include "TcpSocketGuider.h"
#include "TcpSocketReceiver.h"
#include "TcpSocketWorker.h"
#include "TcpSocketWorkerThread.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>

#include <utility>

using tcp_connection_impl::TcpSocketWorker;
using tcp_connection_impl::TcpSocketWorkerThread;

static_assert(TcpSocketWorker::kPreLoginFrameDeadlineMsec == TcpSocketReceiver::kDeadlineMs,
    "a client has the same time from its connection's start for its first bytes and its first request");

namespace pelgar_server_core_impl {

// What the worker threads may reach of the acceptor: only under the lock, and only while it lives.
struct TcpSocketAcceptorGate {
    QMutex mutex;
    TcpSocketAcceptor* acceptor = nullptr;
};

namespace {

// Owns an object on its way between threads until it is taken; a call that is never
// delivered (its receiver went first) closes it.
template <typename T> struct InTransit {
    explicit InTransit(T* carried)
        : object(carried)
    {
    }
    ~InTransit()
    {
        if (object != nullptr) {
            object->deleteLater();
        }
    }
    InTransit(const InTransit&) = delete;
    InTransit& operator=(const InTransit&) = delete;
    T* take() { return std::exchange(object, nullptr); }
    T* object;
};

// On the socket's worker thread, once the receiver has classified it.
void handOver(const std::shared_ptr<TcpSocketAcceptorGate>& gate, PelgarServer* server, QTcpSocket* socket, bool isHttp,
    qint64 connectedAtMsec)
{
    const QMutexLocker lock(&gate->mutex);
    if (gate->acceptor == nullptr) {
        delete socket;
        return;
    }
    if (isHttp) {
        // The web API lives on the server's thread; the socket goes there whole.
        socket->moveToThread(gate->acceptor->thread());
        auto transit = std::make_shared<InTransit<QTcpSocket>>(socket);
        QMetaObject::invokeMethod(
            gate->acceptor, [server, transit] { TcpSocketGuider::handOverToServer(server, transit->take(), true); },
            Qt::QueuedConnection);
        return;
    }
    // Read here: the socket is this thread's.
    const QHostAddress peerAddress = socket->peerAddress();
    auto* worker = new TcpSocketWorker(socket);
    // Its first request is due within the same time of the connection's start as its first bytes.
    worker->setConnectedAtMsec(connectedAtMsec);
    auto transit = std::make_shared<InTransit<TcpSocketWorker>>(worker);
    QMetaObject::invokeMethod(
        gate->acceptor,
        [server, transit, peerAddress] {
            server->tcpConnectionPool()->createConnectionOfWorker(transit->take(), peerAddress);
        },
        Qt::QueuedConnection);
}

// On a worker thread: the socket is made, its handshake starts and its first bytes are awaited.
// The reception token is held until the socket has been handed on or closed.
void receive(const std::shared_ptr<TcpSocketAcceptorGate>& gate, PelgarServer* server,
    const std::shared_ptr<const TlsServerContext>& tls, qintptr descriptor, const std::shared_ptr<void>& reception)
{
    QTcpSocket* socket = TcpListener::createSocket(descriptor, tls);
    if (socket == nullptr) {
        return;
    }
    const QMutexLocker lock(&gate->mutex);
    if (gate->acceptor == nullptr) {
        delete socket;
        return;
    }
    new TcpSocketReceiver(
        socket, gate->acceptor, [gate, server, reception](QTcpSocket* handed, bool isHttp, qint64 connectedAtMsec) {
            handOver(gate, server, handed, isHttp, connectedAtMsec);
        });
}

} // namespace

} // namespace pelgar_server_core_impl

using pelgar_server_core_impl::TcpSocketAcceptorGate;

TcpSocketAcceptor::TcpSocketAcceptor(PelgarServer* server)
    : QObject(server)
    , m_server(server)
    , m_gate(std::make_shared<TcpSocketAcceptorGate>())
{
    m_gate->acceptor = this;
}

TcpSocketAcceptor::~TcpSocketAcceptor()
{
    const QMutexLocker lock(&m_gate->mutex);
    m_gate->acceptor = nullptr;
}

void TcpSocketAcceptor::install(TcpListener* listener)
{
    listener->setDescriptorHandler(
        [gate = m_gate, server = m_server, tls = listener->tlsContext()](qintptr descriptor) {
            TcpSocketWorkerThread* thread = TcpSocketWorkerThread::leastBusyThread();
            thread->post([gate, server, tls, descriptor, reception = thread->beginReception()] {
                pelgar_server_core_impl::receive(gate, server, tls, descriptor, reception);
            });
        });
}
