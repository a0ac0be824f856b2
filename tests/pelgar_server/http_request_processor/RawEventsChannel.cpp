// The events channel's frames taken apart from the bytes of RFC 6455.
#include "RawEventsChannel.h"

#include "EventLoopWait.h"

#include <QtEndian>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace web_api_test {

namespace {

// Speaks the client side of a WebSocket channel by hand over TLS. The constructor connects, and
// the prepared upgrade request goes out once the encryption stands. From then on each call of
// take() moves the socket's bytes into one input buffer, splits off the HTTP head first and then
// cuts whole frames from what is left. Texts, pings and the close code pile up in members until
// the caller asks, so nothing is noticed unless take() or one of the upgrade checks runs.
constexpr quint8 kOpText = 0x1;
constexpr quint8 kOpClose = 0x8;
constexpr quint8 kOpPing = 0x9;

} // namespace

RawEventsChannel::RawEventsChannel(quint16 port, const QString& userSessionId, Reading reading)
    : m_reading(reading)
    , m_request("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
          + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\nCookie: PelgarUserSessionId="
          + userSessionId.toLatin1() + "\r\n\r\n")
{
    m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    QObject::connect(&m_socket, &QSslSocket::encrypted, [this] { m_socket.write(m_request); });
    if (reading == Reading::Everything) {
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        return;
    }
    // The kernel's buffer is set before the connection is made, so that its window stays small.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    const int size = 4096;
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || !m_socket.setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        // The socket stays unconnected, so waitForUpgrade gives up at once instead of waiting out
        // its time.
        return;
    }
    // Without this bound QSslSocket would go on emptying the kernel's buffer into its own, and the
    // server would never feel that nobody reads.
    m_socket.setReadBufferSize(4096);
    m_socket.startClientEncryption();
}

bool RawEventsChannel::waitForUpgrade(int timeoutMs)
{
    // Takes before it looks at the connection, so an answer that came just ahead of a disconnect
    // still counts.
    runUntil([this] { return take(), m_head.has_value() || !isConnected(); }, timeoutMs);
    return m_head.has_value() && m_head->startsWith("HTTP/1.1 101 ");
}

bool RawEventsChannel::isUpgraded()
{
    take();
    return m_head.has_value() && m_head->startsWith("HTTP/1.1 101 ");
}

void RawEventsChannel::take()
{
    if (m_reading == Reading::Nothing && m_head.has_value()) {
        return;
    }
    m_input += m_socket.readAll();
    if (!m_head.has_value()) {
        const qsizetype end = m_input.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        m_head = m_input.left(end);
        // Bytes behind the blank line stay: they are already the first frames.
        m_input.remove(0, end + 4);
    }
    takeFrames();
}

void RawEventsChannel::takeFrames()
{
    qsizetype at = 0;
    while (m_input.size() - at >= 2) {
        const auto* bytes = reinterpret_cast<const uchar*>(m_input.constData() + at);
        const qsizetype available = m_input.size() - at;
        const quint8 opcode = bytes[0] & 0x0f;
        qint64 length = bytes[1] & 0x7f;
        qsizetype headerSize = 2;
        if (length == 126) {
            headerSize = 4;
            if (available < headerSize) {
                break;
            }
            // The bytes 7e 01 00 after the opcode byte give a length of 256 behind a header of 4.
            length = qFromBigEndian<quint16>(bytes + 2);
        } else if (length == 127) {
            headerSize = 10;
            if (available < headerSize) {
                break;
            }
            length = qint64(qFromBigEndian<quint64>(bytes + 2));
        }
        if (available < headerSize + length) {
            // An unfinished frame stays in the buffer whole, and its header is read again on the
            // next call.
            break;
        }
        const QByteArray payload = m_input.mid(at + headerSize, length);
        at += headerSize + length;
        if (opcode == kOpText) {
            m_texts.append(payload);
        } else if (opcode == kOpPing) {
            ++m_pings;
            if (m_answersPings) {
                // FIN and pong, masked (RFC 6455, 5.3), the key all zero bytes: the payload as it is.
                m_socket.write(QByteArray("\x8a", 1) + char(0x80 | payload.size()) + QByteArray(4, '\0') + payload);
            }
        } else if (opcode == kOpClose && payload.size() >= 2) {
            // The bytes 03 e8 give 1000; the rest of the payload is the reason.
            m_closeCode = qFromBigEndian<quint16>(payload.constData());
            m_closeReason = payload.mid(2);
        }
    }
    m_input.remove(0, at);
}

} // namespace web_api_test
