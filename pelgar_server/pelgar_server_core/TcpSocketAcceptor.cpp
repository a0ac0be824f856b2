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
void handOver(const std::shared_ptr<TcpSocketAcceptorGate>& gate, PelgarServer* server, QTcpSocket* socket, bool isHttp)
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
    auto transit = std::make_shared<InTransit<TcpSocketWorker>>(new TcpSocketWorker(socket));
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
    new TcpSocketReceiver(socket, gate->acceptor,
        [gate, server, reception](QTcpSocket* handed, bool isHttp) { handOver(gate, server, handed, isHttp); });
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
