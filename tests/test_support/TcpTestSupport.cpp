/*
 * Lets tests move green timers by hand and exchange frames over real loopback sockets.
 * FrozenGreenClock replaces the timers' clock with one static reading, shared by the whole
 * process. TestServer collects accepted sockets, and TestClient takes received bytes apart into
 * frames and appends their payloads to a public list. The waits hand a condition to runUntil(),
 * which runs the event loop meanwhile, so signals arrive and the lists fill during a wait.
 */
#include "TcpTestSupport.h"

#include "DataFrame.h"
#include "EventLoopWait.h"
#include "GreenTimer.h"
#include "GreenTimerContext.h"
#include "HostPort.h"
#include "OpenSslCertificateHolder.h"
#include "SslCertificateAndKey.h"
#include "TcpListener.h"

#include <QElapsedTimer>
#include <QSslConfiguration>

#include <chrono>

namespace tcp_test {

// Atomic because timers of other threads read it while the test moves it.
std::atomic<qint64> FrozenGreenClock::s_now { 0 };

FrozenGreenClock::FrozenGreenClock()
{
    // From the real reading, so that timers armed now stay sane once the real clock is back.
    s_now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
    // Installed after s_now is set: a timer may ask at once and must not see zero or the reading
    // of an earlier test.
    GreenTimerContext::setClock(&FrozenGreenClock::now);
}

FrozenGreenClock::~FrozenGreenClock()
{
    // Only one such object may live at a time: they share s_now, and the first to go ends the
    // freeze for the other.
    GreenTimerContext::setClock(nullptr);
}

void FrozenGreenClock::advance(qint64 msec)
{
    s_now += msec;
}

bool FrozenGreenClock::advanceUntil(qint64 stepMsec, const std::function<bool()>& condition)
{
    QElapsedTimer sinceStep;
    sinceStep.start();
    advance(stepMsec);
    return runUntil([&] {
        // With a step of 1000 and a condition that comes true after 1.2 s of real time, the clock
        // moves at about 0, 0.5 and 1.0 s, 3000 ms in all.
        if (sinceStep.elapsed() >= 500) {
            sinceStep.restart();
            advance(stepMsec);
        }
        return condition();
    });
}

qint64 FrozenGreenClock::now()
{
    return s_now.load();
}

bool waitForGreenTick()
{
    GreenTimer probe;
    bool fired = false;
    QObject::connect(&probe, &GreenTimer::timeout, &probe, [&fired] { fired = true; });
    probe.setSingleShot(true);
    probe.start(0);
    // The tick fires all that is due within one event, so the others are done once it returns.
    return runUntil([&fired] { return fired; });
}

QByteArray frameOf(const client_server_protocol::NetworkMessage& message, bool allowCompression)
{
    return frameOfPayload(message.toByteArray(allowCompression));
}

QByteArray frameOfPayload(const QByteArray& payload)
{
    return DataFrame(payload).toByteArray();
}

namespace {

const SslCertificateAndKey& testServerCertificate()
{
    // Made on first use and then shared by every TLS server of the process, so the key is
    // generated once.
    static const SslCertificateAndKey pair = [] {
        OpenSslCertificateHolder holder;
        holder.generate(QSsl::Ec);
        QSslCertificate certificate;
        QSslKey key;
        holder.toQt(&certificate, &key);
        return SslCertificateAndKey(certificate, key);
    }();
    return pair;
}

} // namespace

TestServer::TestServer(bool isTls)
{
    // pair may refer to this empty one, so it has to live as long as pair does.
    const SslCertificateAndKey none;
    const SslCertificateAndKey& pair = isTls ? testServerCertificate() : none;
    m_listener = std::make_unique<TcpListener>(HostPort("127.0.0.1", 0), pair.certificate(), pair.key());
    QObject::connect(m_listener.get(), &TcpListener::newConnection, m_listener.get(),
        [this](QTcpSocket* socket) { m_accepted.append(socket); });
}

TestServer::~TestServer()
{
    // Holds only sockets nobody took: takeAccepted() removes what it hands out, so nothing is
    // deleted twice.
    qDeleteAll(m_accepted);
}

quint16 TestServer::port() const
{
    return m_listener->serverPort();
}

QTcpSocket* TestServer::takeAccepted()
{
    if (!runUntil([this] { return !m_accepted.isEmpty(); })) {
        return nullptr;
    }
    return m_accepted.takeFirst();
}

TestClient::TestClient(bool isTls, quint16 port)
{
    QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket, [this] { onReadyRead(); });
    QObject::connect(&m_socket, &QAbstractSocket::disconnected, &m_socket, [this] { isDisconnected = true; });
    // Under TLS the encrypted bytes are counted, which are more than the bytes given to send().
    const auto countOnTheWire = [this](qint64 bytes) { m_bytesOnTheWire += bytes; };
    if (isTls) {
        QObject::connect(&m_socket, &QSslSocket::encryptedBytesWritten, &m_socket, countOnTheWire);
        // The generated certificate has no authority behind it that the client could check.
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        // The unconnected state ends the wait too, so a refused connection or failed handshake
        // returns early and isConnected() tells.
        runUntil([this] { return m_socket.isEncrypted() || m_socket.state() == QAbstractSocket::UnconnectedState; });
    } else {
        QObject::connect(&m_socket, &QIODevice::bytesWritten, &m_socket, countOnTheWire);
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        runUntil([this] {
            return m_socket.state() != QAbstractSocket::ConnectingState
                && m_socket.state() != QAbstractSocket::HostLookupState;
        });
    }
}

TestClient::~TestClient()
{
    // This is QObject::disconnect(): it removes the signal handlers, not the connection. abort()
    // can emit disconnected, and the handlers use members that are destroyed before m_socket.
    m_socket.disconnect();
    m_socket.abort();
}

bool TestClient::isConnected() const
{
    // ConnectedState is reached before the TLS handshake is done, so an encrypted socket has to
    // pass the second check as well.
    return m_socket.state() == QAbstractSocket::ConnectedState
        && (m_socket.mode() == QSslSocket::UnencryptedMode || m_socket.isEncrypted());
}

void TestClient::send(const QByteArray& bytes)
{
    m_socket.write(bytes);
    // Hands the kernel what it will take now, without waiting for the event loop.
    m_socket.flush();
}

bool TestClient::waitForPayloads(int count, int timeoutMs)
{
    return runUntil([this, count] { return payloads.size() >= count; }, timeoutMs);
}

bool TestClient::waitForDisconnected(int timeoutMs)
{
    return runUntil([this] { return isDisconnected; }, timeoutMs);
}

bool TestClient::waitForBytesOnTheWire(qint64 count, int timeoutMs)
{
    return runUntil([this, count] { return m_bytesOnTheWire >= count; }, timeoutMs);
}

void TestClient::pauseReading()
{
    // Needed besides the buffer limit: the flag keeps onReadyRead() from emptying the buffer, and
    // the limit keeps Qt from filling it without end.
    m_isReading = false;
    // Qt stops taking from the kernel once this much waits unread.
    m_socket.setReadBufferSize(16 * 1024);
}

void TestClient::resumeReading()
{
    m_isReading = true;
    m_socket.setReadBufferSize(0);
    // Bytes that came in during the pause may bring no further readyRead. The flag must be set by
    // now, or this call would return at once.
    onReadyRead();
}

void TestClient::onReadyRead()
{
    if (!m_isReading) {
        return;
    }
    // A frame may arrive in pieces or several at a time; an unfinished one waits in m_inBuffer for
    // the next read.
    m_inBuffer.append(m_socket.readAll());
    for (;;) {
        const DataFrame frame = DataFrame::readFrom(&m_inBuffer, std::numeric_limits<qint32>::max());
        if (frame.isNull()) {
            return;
        }
        payloads.append(frame.data());
    }
}

std::unique_ptr<client_server_protocol::NetworkMessage> TestClient::decode(const QByteArray& payload)
{
    return std::unique_ptr<client_server_protocol::NetworkMessage>(
        client_server_protocol::NetworkMessage::createFromByteArray(payload));
}

client_server_protocol::PingRequest ping(qint32 requestId)
{
    // Id 5 gives 1700000000005 and 5. The last argument wraps beyond 32767 (65541 gives 5 again),
    // while the first still tells the requests apart.
    return client_server_protocol::PingRequest(requestId, 1700000000000 + requestId, qint16(requestId));
}

std::string plainOrTls(const testing::TestParamInfo<bool>& param)
{
    return param.param ? "Tls" : "Plain";
}

bool isCompressedPayload(const QByteArray& payload)
{
    return payload.startsWith(QByteArray::fromHex("007f"));
}

} // namespace tcp_test
