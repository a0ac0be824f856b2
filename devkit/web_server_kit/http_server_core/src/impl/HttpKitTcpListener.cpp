/*
 * Chains a listener that accepts sockets to a server that holds TLS ones back until they are
 * encrypted.
 */
#include "HttpKitTcpListener.h"

#include "HttpKitTcpServer.h"
#include "TcpListener.h"

#include <QTcpSocket>

namespace http_server_core_impl {

TcpListener::TcpListener(
    const HostPort& address, const QSslCertificate& certificate, const QSslKey& key, QObject* parent)
    : QObject(parent)
    , m_listener(new ::TcpListener(address, certificate, key, this))
    , m_server(new TcpServer(this))
{
    // The cast reaches the signal that carries a socket, since QTcpServer's own newConnection has
    // no argument.
    connect(static_cast<::TcpListener*>(m_listener), &::TcpListener::newConnection, m_server, &TcpServer::adopt);
    connect(m_server, &TcpServer::newConnection, this, &TcpListener::newConnection);
}

quint16 TcpListener::port() const
{
    return m_listener->serverPort();
}

} // namespace http_server_core_impl
