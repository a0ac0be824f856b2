#include "TcpListener.h"

#include "HostPort.h"
#include "SslSocketLogger.h"

#include <QDebug>
#include <QHostAddress>
#include <QSslSocket>

#include <cstdlib>

TcpListener::TcpListener(
    const HostPort& address, const QSslCertificate& certificate, const QSslKey& key, QObject* parent)
    : QTcpServer(parent)
    , m_certificate(certificate)
    , m_key(key)
{
    qDebug().noquote() << "Starting listening on " + address.toHostPortString() + "...";
    // A host that is not an address literal would make QTcpServer bind every interface.
    QHostAddress hostAddress;
    if (!hostAddress.setAddress(address.host())) {
        qCritical().noquote() << "Cannot listen on " + address.toHostPortString() + ". The host is not an IP address.";
        std::exit(-1);
    }
    if (!listen(hostAddress, address.port())) {
        qCritical().noquote() << "Cannot listen on " + address.toHostPortString()
                + ". Error from QTcpServer: " + errorString();
        std::exit(-1);
    }
    qDebug().noquote() << "Successfully bound to "
            + HostPort(serverAddress().toString(), serverPort()).toHostPortString()
            + ". Waiting for incoming connections.";
}

void TcpListener::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket* socket = nullptr;
    QSslSocket* sslSocket = nullptr;
    if (m_certificate.isNull()) {
        socket = new QTcpSocket();
    } else {
        sslSocket = new QSslSocket();
        new SslSocketLogger(sslSocket);
        socket = sslSocket;
    }
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        qCritical().noquote() << "Cannot set socket descriptor: " + QString::number(socketDescriptor) + ".";
        socket->deleteLater();
        return;
    }
    if (sslSocket != nullptr) {
        sslSocket->setPrivateKey(m_key);
        sslSocket->setLocalCertificate(m_certificate);
        sslSocket->startServerEncryption();
    }
    emit newConnection(socket);
}
