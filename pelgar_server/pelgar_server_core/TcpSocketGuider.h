#pragma once

#include <QObject>
#include <QPointer>

class PelgarServer;
class QTcpSocket;

// Hands a classified socket to its next owner once the receiver that classified it is gone,
// so that the socket is never wired to both at once.
class TcpSocketGuider : public QObject {
    Q_OBJECT

public:
    TcpSocketGuider(QTcpSocket* socket, bool isHttp, PelgarServer* server);

public slots:
    void onReceiverDestroyed();

private:
    void handOver();

    QTcpSocket* m_socket;
    bool m_isHttp;
    QPointer<PelgarServer> m_server;
};
