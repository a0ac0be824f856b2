/*
 * Floods a server on this machine with pings while reading none of its answers, and reads a
 * process's memory figures from /proc. The constructor connects, sends the handshake and prepares
 * the pings; repeated topUp() calls then keep the socket full, and sent() tells how much has gone.
 */
#include "FloodingClient.h"

#include "EventLoopWait.h"
#include "RawProtocolClient.h"

#include <QFile>
#include <QtEndian>

namespace {

QByteArray floodPayload(quint16 type, const raw_protocol::Items& body)
{
    QByteArray payload(2, '\0');
    qToLittleEndian<quint16>(type, payload.data());
    return payload + body.bytes();
}

} // namespace

FloodingClient::FloodingClient(quint16 port)
{
    constexpr quint16 kHandshakeRequest = 1;
    constexpr quint16 kPingRequest = 3;
    m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Past this, nothing more is taken from the kernel, so the server's output waits.
    m_socket.setReadBufferSize(4096);
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    m_socket.waitForEncrypted(kGenerousWaitMs);
    m_socket.write(raw_protocol::frame(floodPayload(kHandshakeRequest,
        raw_protocol::Items().int32(1).int32(21).string(QStringLiteral("127.0.0.1")).uint16(port).int16List({}))));
    // Built once, so that topUp() hands over a ready block of 1000 pings at a time.
    for (int i = 0; i < 1000; ++i) {
        m_pings += raw_protocol::frame(floodPayload(kPingRequest, raw_protocol::Items().int32(i).int64(1234).int16(0)));
    }
}

void FloodingClient::topUp()
{
    // Whole blocks are written, so the amount waiting can pass kPendingBytes by part of a block.
    // The state check ends the loop once the connection is lost.
    while (pending() < kPendingBytes && m_socket.state() == QAbstractSocket::ConnectedState) {
        m_handed += m_socket.write(m_pings);
    }
    m_socket.flush();
}

qint64 FloodingClient::sent() const
{
    return m_handed - pending();
}

qint64 FloodingClient::pending() const
{
    return m_socket.bytesToWrite() + m_socket.encryptedBytesToWrite();
}

qint64 processMemoryFigure(qint64 processId, const char* name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(processId));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The colon in the prefix keeps a name from matching a longer one; 33512 kB gives 34316288
        // bytes.
        if (line.startsWith(prefix)) {
            // "VmHWM:	   33512 kB"
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}
