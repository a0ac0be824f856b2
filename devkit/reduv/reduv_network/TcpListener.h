#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class HostPort;
class QTcpSocket;

// The server's listening socket. With a certificate every accepted connection is handed out as
// a QSslSocket whose server handshake has already started, otherwise as a plain QTcpSocket.
// Not being able to listen ends the process.
class TcpListener : public QTcpServer {
    Q_OBJECT

public:
    // Returns only once listening has started; the host must be an address literal.
    TcpListener(
        const HostPort& address, const QSslCertificate& certificate, const QSslKey& key, QObject* parent = nullptr);

signals:
    // The socket has no parent; the receiver owns it.
    void newConnection(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};
