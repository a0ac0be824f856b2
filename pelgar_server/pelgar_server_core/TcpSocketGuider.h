#pragma once

#include <QObject>

#include <functional>

class PelgarServer;
class QTcpSocket;

// Hands a classified socket to its next owner once the receiver that classified it is gone,
// so that the socket is never wired to both at once.
class TcpSocketGuider : public QObject {
    Q_OBJECT

public:
    // Runs on the guider's thread and takes the socket, accepted at connectedAtMsec on the green
    // timers' clock.
    using HandOver = std::function<void(QTcpSocket* socket, bool isHttp, qint64 connectedAtMsec)>;

    TcpSocketGuider(QTcpSocket* socket, bool isHttp, qint64 connectedAtMsec, HandOver handOver);

    // On the server's thread: HTTP sockets to the web API, the others to the connection pool;
    // a server that is gone, or a web API that nobody runs, closes the socket.
    static void handOverToServer(PelgarServer* server, QTcpSocket* socket, bool isHttp);

public slots:
    void onReceiverDestroyed();

private:
    void handOver();

    QTcpSocket* m_socket;
    bool m_isHttp;
    qint64 m_connectedAtMsec;
    HandOver m_handOver;
};
