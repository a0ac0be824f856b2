#pragma once

#include <QObject>

#include <memory>

class PelgarServer;
class TcpListener;

namespace pelgar_server_core_impl {
struct TcpSocketAcceptorGate;
}

// Keeps accepted sockets off the server's thread until they speak: each descriptor the listener
// accepts becomes a socket on a socket worker thread, which runs its TLS handshake and its
// sniffing there. A framed-protocol socket then gets its worker on that same thread and only
// its connection is made here; an HTTP socket comes here to the web API. Sockets still on their
// way when this goes are closed.
class TcpSocketAcceptor : public QObject {
    Q_OBJECT

public:
    explicit TcpSocketAcceptor(PelgarServer* server);
    ~TcpSocketAcceptor() override;

    // Takes the listener's accepted descriptors from now on.
    void install(TcpListener* listener);

private:
    PelgarServer* m_server;
    const std::shared_ptr<pelgar_server_core_impl::TcpSocketAcceptorGate> m_gate;
};
