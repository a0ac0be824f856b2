#pragma once

#include "TcpSocketGuider.h"

#include <QObject>

class GreenTimer;
class PelgarServer;
class QTcpSocket;

// Waits for an accepted socket's first bytes and hands it on: to the web API when they begin
// an HTTP request line, to the framed protocol otherwise. A socket that says nothing for
// 10 s, or goes before speaking, is closed with the receiver; only one that began and stalled is
// logged. Manages its own lifetime and
// runs on the socket's thread.
class TcpSocketReceiver : public QObject {
    Q_OBJECT

public:
    static constexpr int kDeadlineMs = 10000;
    static constexpr int kPollIntervalMs = 1000;
    // Bytes that came in time but wait unread at the deadline, this thread having been held, are
    // read and judged first: the deadline moves on by a poll interval while they wait, up to this
    // much in all.
    static constexpr int kMaxDeadlineDelayMs = kDeadlineMs;
    // What the socket takes from the kernel ahead of its readers from now on, until a later
    // stage sets a limit of its own (the framed protocol's worker, the web API's HTTP server):
    // the sniffing needs only the first bytes, the web API's gate of the events WebSocket at
    // most 32 KiB of its handshake. A client that streams before anybody has judged what it
    // sent leaves the rest in the kernel.
    static constexpr qint64 kReadBufferBytes = 32 * 1024;

    // On the server's thread; hands the socket to the server.
    TcpSocketReceiver(QTcpSocket* socket, PelgarServer* server);
    // On any thread; the socket is closed when the owner goes first.
    TcpSocketReceiver(QTcpSocket* socket, QObject* owner, TcpSocketGuider::HandOver handOver);
    ~TcpSocketReceiver() override;

private slots:
    // Also run by the poll timer, for bytes that arrived before readyRead was connected.
    void onReadyRead();
    void onDeadline();

private:
    QTcpSocket* m_socket;
    TcpSocketGuider::HandOver m_handOver;
    qint64 m_connectedAtMsec;
    GreenTimer* m_deadlineTimer;
    GreenTimer* m_pollTimer;
    int m_deadlineDelayMs = 0;
};
