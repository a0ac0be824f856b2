#pragma once

#include <QByteArray>
#include <QSslSocket>

// A client of the real server that did the handshake and then only sends pings, as fast as the
// server takes them, and reads nothing: the server's answers pile up on its side.
class FloodingClient {
public:
    // What may wait in this process; the rest has been taken by the kernel.
    static constexpr qint64 kPendingBytes = 256 * 1024;

    explicit FloodingClient(quint16 port);

    bool isEncrypted() const { return m_socket.isEncrypted(); }
    // Hands the socket pings until kPendingBytes wait in it.
    void topUp();
    // What left this process.
    qint64 sent() const;

private:
    qint64 pending() const;

    QSslSocket m_socket;
    QByteArray m_pings;
    qint64 m_handed = 0;
};

// A figure of a process's /proc status in bytes ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 processMemoryFigure(qint64 processId, const char* name);
