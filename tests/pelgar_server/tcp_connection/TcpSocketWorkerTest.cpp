// The worker on the test's own thread, so that every step can be watched; the pool's
// threads are covered by the connection tests.
#include "TcpSocketWorker.h"

#include "TcpTestSupport.h"
#include "TlsSocket.h"

#include "ArgList.h"
#include "DataFrame.h"
#include "EventLoopWait.h"
#include "FrameBudget.h"
#include "GreenTimerContext.h"
#include "HandshakeRequest.h"
#include "HandshakeResponse.h"
#include "LogCapture.h"
#include "OutgoingNetworkMessage.h"
#include "PingRequest.h"
#include "PingResponse.h"
#include "ScreenVideoFrameEvent.h"
#include "SocketDelivery.h"
#include "TestPrinters.h"
#include "UdpCryptKeyChangedEvent.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace tcp_connection_impl {

class TcpSocketWorkerTestAccess {
public:
    static void flushUnhurried() { TcpSocketWorker::flushUnhurriedWorkersOfCurrentThread(); }
    // What waits for the client in the process: the worker's output and the socket's.
    static qint64 outputWaiting(const TcpSocketWorker* worker)
    {
        return worker->outBufferBytes() + worker->m_heldBytes + worker->socketPendingBytes();
    }
    static bool hasDuePong(const TcpSocketWorker* worker) { return worker->m_duePong.has_value(); }
};

} // namespace tcp_connection_impl

namespace tcp_socket_worker_test {

using namespace client_server_protocol;
using tcp_connection_impl::FrameBudget;
using tcp_connection_impl::InputBacklog;
using tcp_connection_impl::TcpSocketWorker;
using tcp_connection_impl::TcpSocketWorkerTestAccess;
using tcp_test::ping;
using tcp_test::TestClient;
using tcp_test::TestServer;

qint32 requestIdOf(const SharedNetworkMessage& message)
{
    return static_cast<const Request&>(*message).requestId();
}

// What the worker said of a message it refused.
struct Refusal {
    quint16 type;
    qint64 size;
    qint32 limit;
    bool operator==(const Refusal&) const = default;
};

void PrintTo(const Refusal& refusal, std::ostream* os)
{
    *os << "{" << refusal.type << ", " << refusal.size << ", " << refusal.limit << "}";
}

class TcpSocketWorkerTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        server = std::make_unique<TestServer>(isTls());
        client = std::make_unique<TestClient>(isTls(), server->port());
        ASSERT_TRUE(client->isConnected());
        serverSocket = server->takeAccepted();
        ASSERT_NE(serverSocket, nullptr);
    }
    void TearDown() override
    {
        delete worker;
        if (worker == nullptr) {
            delete serverSocket;
        }
        // Whatever a connection held of the budget comes back when it goes.
        EXPECT_EQ(FrameBudget::instance().usedBytes(), 0);
        EXPECT_EQ(FrameBudget::instance().waiterCount(), 0);
    }

    bool isTls() const { return GetParam(); }

    // Accepted that long before the worker starts, when given.
    void startWorker(qint64 connectedAgoMsec = -1)
    {
        initializeWorker(connectedAgoMsec);
        // The worker's first read runs at the first tick; past it, every read is a readyRead.
        ASSERT_TRUE(tcp_test::waitForGreenTick());
    }

    // The worker as its thread starts it: its first read is queued, not yet run.
    void initializeWorker(qint64 connectedAgoMsec = -1)
    {
        worker = new TcpSocketWorker(serverSocket, frameBudget);
        if (connectedAgoMsec >= 0) {
            worker->setConnectedAtMsec(GreenTimerContext::now() - connectedAgoMsec);
        }
        QObject::connect(worker, &TcpSocketWorker::networkMessageCreated, worker,
            [this](const SharedNetworkMessage& message, qint64 backlogBytes) {
                received.append(message);
                heldBytes.append(backlogBytes);
                if (!isHoldingMessages) {
                    handleHeldMessages();
                }
            });
        QObject::connect(
            worker, &TcpSocketWorker::messageRefused, worker, [this](quint16 type, qint64 size, qint32 limit) {
                refused.append(Refusal { type, size, limit });
                heldBytes.append(0);
                if (!isHoldingMessages) {
                    handleHeldMessages();
                }
            });
        QObject::connect(worker, &TcpSocketWorker::disconnectedFromHost, worker, [this] { ++disconnectCount; });
        worker->initialize();
        // Connected after the worker's own slot, so it runs once the worker has read.
        QObject::connect(serverSocket, &QIODevice::readyRead, worker, [this] { ++readCount; });
    }

    // What the main thread does once it has handled the messages: takes them off the
    // backlog and, when told so, resumes the worker.
    void handleHeldMessages()
    {
        for (const qint64 bytes : std::as_const(heldBytes)) {
            if (worker->inputBacklog()->take(bytes)) {
                QMetaObject::invokeMethod(worker, &TcpSocketWorker::resumeReading, Qt::QueuedConnection);
            }
        }
        heldBytes.clear();
    }

    // A client that reads nothing, over small kernel buffers on both sides, so that nearly all
    // of the server's output waits in the process, where its limits see it.
    void stopTheClientReading()
    {
        const int kernelBuffer = 64 * 1024;
        serverSocket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kernelBuffer);
        client->socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kernelBuffer);
        client->pauseReading();
    }

    // The kernel's descriptor of the worker's socket, where bytes wait until the worker reads.
    int serverDescriptor() const { return int(socketDescriptorOf(serverSocket)); }

    // The connection's first request, whole, so that its deadline from the connection's start is
    // met; what is received from then on is what the test sends.
    void sendFirstRequest()
    {
        client->sendMessage(ping(0));
        ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
        received.clear();
    }

    // Sends and waits until the worker has read something.
    void sendAndWaitForRead(const QByteArray& bytes)
    {
        const int before = readCount;
        client->send(bytes);
        ASSERT_TRUE(runUntil([&] { return readCount > before; }));
    }

    tcp_test::FrozenGreenClock clock;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<TestClient> client;
    QTcpSocket* serverSocket = nullptr;
    // The process's own unless a test gives its worker another.
    FrameBudget* frameBudget = nullptr;
    TcpSocketWorker* worker = nullptr;
    QList<SharedNetworkMessage> received;
    QList<Refusal> refused;
    // Messages not yet handled hold the worker's input backlog.
    bool isHoldingMessages = false;
    QList<qint64> heldBytes;
    int readCount = 0;
    int disconnectCount = 0;
};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TcpSocketWorkerTest, testing::Bool(), tcp_test::plainOrTls);

// Two frames in one read give two messages in order; a frame cut into pieces gives its
// message once its last byte is in.
TEST_P(TcpSocketWorkerTest, FramesBecomeMessagesInTheirOrder)
{
    startWorker();
    client->send(tcp_test::frameOf(ping(1)) + tcp_test::frameOf(ping(2)));
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));

    const QByteArray third = tcp_test::frameOf(ping(3));
    sendAndWaitForRead(third.left(5));
    sendAndWaitForRead(third.mid(5, third.size() - 6));
    EXPECT_EQ(received.size(), 2);
    client->send(third.right(1));
    ASSERT_TRUE(runUntil([&] { return received.size() == 3; }));

    QList<qint32> ids;
    for (const SharedNetworkMessage& message : std::as_const(received)) {
        ASSERT_EQ(message->type(), NetworkMessageType::PingRequest);
        ids.append(requestIdOf(message));
    }
    EXPECT_EQ(ids, QList<qint32>({ 1, 2, 3 }));
    EXPECT_EQ(static_cast<const PingRequest&>(*received.at(2)).clientTimestampUtcInMillis(), 1700000000003);
}

// Every handshake decides anew whether what the server sends may be compressed; the answer
// to the handshake itself already follows the new choice.
TEST_P(TcpSocketWorkerTest, TheLatestHandshakeDecidesCompression)
{
    startWorker();
    const qint16 mark = qint16(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
    // A compressible answer whose body is far above the 256 bytes that compression needs.
    const HandshakeResponse answer(
        1, ResponseError(), 21, 21, HostPort(), QByteArray(600, 'x'), FlatSet<qint16> { 1, 2 });

    struct Step {
        FlatSet<qint16> types;
        bool compressed;
    };
    const QList<Step> steps {
        { FlatSet<qint16> { 1, 3 }, false },
        { FlatSet<qint16> { 1, 3, mark }, true },
        { FlatSet<qint16> { 1 }, false },
    };
    for (qsizetype i = 0; i < steps.size(); ++i) {
        client->sendMessage(HandshakeRequest(qint32(i), 21, HostPort("127.0.0.1", 1), steps.at(i).types));
        ASSERT_TRUE(runUntil([&] { return received.size() == i + 1; }));
        worker->send(OutgoingNetworkMessage::make(answer));
        ASSERT_TRUE(client->waitForPayloads(int(i + 1)));
        const QByteArray payload = client->payloads.at(i);
        EXPECT_EQ(tcp_test::isCompressedPayload(payload), steps.at(i).compressed) << i;
        const auto decoded = TestClient::decode(payload);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->toString(), answer.toString());
    }
}

// A payload of exactly 8 MiB is read; one byte more is refused, and reading finds the next
// frame behind it on the same connection.
TEST_P(TcpSocketWorkerTest, EightMebibytePayloadsAreTheLimit)
{
    startWorker();
    worker->allowSessionFrames();
    LogCapture log;
    // Type (2 bytes), item code (1) and length (4) ahead of the key.
    const qsizetype keySize = TcpSocketWorker::kMaxFrameDataLength - 7;
    const UdpCryptKeyChangedEvent largest(QByteArray(keySize, 'k'));
    ASSERT_EQ(largest.toByteArray(false).size(), TcpSocketWorker::kMaxFrameDataLength);
    client->sendMessage(largest);
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }, 60000));
    EXPECT_EQ(static_cast<const UdpCryptKeyChangedEvent&>(*received.at(0)).udpCryptKey().size(), keySize);

    const UdpCryptKeyChangedEvent tooLarge(QByteArray(keySize + 1, 'k'));
    client->send(tcp_test::frameOf(tooLarge) + tcp_test::frameOf(ping(7)));
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }, 60000));
    EXPECT_EQ(requestIdOf(received.at(1)), 7);
    // Told when the second of another connection's line ends, if there was one.
    EXPECT_TRUE(runUntil([&] { return log.texts(QtCriticalMsg).contains("Invalid dataLength: 8388609"); }, 60000));
    EXPECT_EQ(refused,
        (QList<Refusal> { { quint16(NetworkMessageType::UdpCryptKeyChangedEvent),
            TcpSocketWorker::kMaxFrameDataLength + 1, TcpSocketWorker::kMaxFrameDataLength } }));
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(disconnectCount, 0);
}

// A large frame is read up to its last byte into a buffer of its size, whatever pieces it comes
// in; the frame behind it, in the same piece as its end, is read after it.
TEST_P(TcpSocketWorkerTest, ALargeFrameInPiecesIsReadUpToItsEnd)
{
    startWorker();
    worker->allowSessionFrames();
    QByteArray key(1000000, Qt::Uninitialized);
    for (qsizetype i = 0; i < key.size(); ++i) {
        key[i] = char(i % 251);
    }
    const QByteArray frame = tcp_test::frameOf(UdpCryptKeyChangedEvent(key));
    const qsizetype piece = 100000;
    for (qsizetype at = 0; at + piece < frame.size(); at += piece) {
        sendAndWaitForRead(frame.mid(at, piece));
        ASSERT_LE(worker->bufferedInputBytes(), frame.size()) << at;
        ASSERT_TRUE(received.isEmpty()) << at;
    }
    client->send(frame.mid(frame.size() - frame.size() % piece) + tcp_test::frameOf(ping(4)));
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(static_cast<const UdpCryptKeyChangedEvent&>(*received.at(0)).udpCryptKey(), key);
    EXPECT_EQ(requestIdOf(received.at(1)), 4);
    EXPECT_EQ(worker->bufferedInputBytes(), 0);
}

// A frame over the bound is refused whole: its bytes are dropped as they come, never kept or
// searched, so a frame hidden in its body is not read, and the frame after it is. What it was
// is told once its first bytes are in.
TEST_P(TcpSocketWorkerTest, AFrameOverTheBoundIsDroppedWhole)
{
    startWorker();
    LogCapture log;
    const qsizetype payloadSize = 70000;
    QByteArray payload = QByteArray::fromHex("d400") + tcp_test::frameOf(ping(1));
    payload = payload.leftJustified(payloadSize / 2, 'x') + tcp_test::frameOf(ping(3));
    payload = payload.leftJustified(payloadSize, 'y');
    const QByteArray frame = tcp_test::frameOfPayload(payload);

    sendAndWaitForRead(frame.left(DataFrame::kHeaderSize + 1));
    EXPECT_TRUE(refused.isEmpty());
    const qsizetype piece = 4096;
    for (qsizetype at = DataFrame::kHeaderSize + 1; at < frame.size(); at += piece) {
        sendAndWaitForRead(frame.mid(at, piece));
        ASSERT_EQ(worker->bufferedInputBytes(), 0) << at;
    }
    client->sendMessage(ping(2));
    ASSERT_TRUE(runUntil([&] { return !received.isEmpty(); }));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(requestIdOf(received.at(0)), 2);
    EXPECT_EQ(refused,
        (QList<Refusal> { { quint16(NetworkMessageType::IsUserNameAvailableRequest), payloadSize,
            TcpSocketWorker::kPreLoginMaxFrameDataLength } }));
    // One limiter for the whole process: a line that another connection's came within the second
    // before is told when that second ends.
    const QString line = QStringLiteral("Invalid dataLength: %1").arg(payloadSize);
    ASSERT_TRUE(runUntil([&] { return !log.texts(QtCriticalMsg).filter(line).isEmpty(); }, 60000));
    EXPECT_EQ(log.texts(QtCriticalMsg).filter("Invalid dataLength").size(), 1);
    EXPECT_TRUE(client->isConnected());
}

// Frames behind a bad one are read at once, not only when the peer sends again.
TEST_P(TcpSocketWorkerTest, FramesBehindABadFrameAreReadWithoutFurtherInput)
{
    startWorker();
    LogCapture log;
    QByteArray badChecksum = tcp_test::frameOf(ping(1));
    badChecksum[12] = char(badChecksum[12] ^ 0x55);
    const QByteArray notAMessage = tcp_test::frameOfPayload(QByteArray::fromHex("ffff"));
    client->send(badChecksum + tcp_test::frameOf(ping(2)) + notAMessage + tcp_test::frameOf(ping(3)));
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(requestIdOf(received.at(0)), 2);
    EXPECT_EQ(requestIdOf(received.at(1)), 3);
    ASSERT_TRUE(runUntil(
        [&] {
            const QStringList critical = log.texts(QtCriticalMsg);
            return !critical.filter("Wrong checksum:").isEmpty()
                && !critical.filter("Cannot create NetworkMessage from DataFrame.").isEmpty();
        },
        60000))
        << log.texts(QtCriticalMsg).join('\n').toStdString();
    EXPECT_EQ(log.texts(QtCriticalMsg).filter("Wrong checksum:").size(), 1);
}

// Garbage without a signature is not kept; a frame after it is still found.
TEST_P(TcpSocketWorkerTest, GarbageBeforeAFrameIsDropped)
{
    startWorker();
    LogCapture log;
    for (int i = 0; i < 16; ++i) {
        sendAndWaitForRead(QByteArray(1024 * 1024, char(i)));
    }
    client->send("ROVO");
    client->send(tcp_test::frameOf(ping(9)).mid(4));
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(requestIdOf(received.at(0)), 9);
}

// What the socket took in before the worker started is read without another readyRead.
TEST_P(TcpSocketWorkerTest, BytesBufferedBeforeInitializeAreRead)
{
    client->sendMessage(ping(4));
    ASSERT_TRUE(runUntil([&] { return serverSocket->bytesAvailable() > 0; }));
    startWorker();
    EXPECT_EQ(received.size(), 1);
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(requestIdOf(received.at(0)), 4);
    EXPECT_EQ(readCount, 0);
}

// Silence for 31,500 ms closes; any read gives a full 31,500 ms more.
TEST_P(TcpSocketWorkerTest, SilenceClosesAndEveryReadPostponesIt)
{
    startWorker();
    worker->allowSessionFrames();
    sendFirstRequest();
    LogCapture log;
    tcp_test::FrozenGreenClock::advance(31400);
    runFor(150); // ticks, with nothing due
    sendAndWaitForRead(tcp_test::frameOf(ping(5)));
    tcp_test::FrozenGreenClock::advance(31400);
    runFor(150);
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(disconnectCount, 0);

    tcp_test::FrozenGreenClock::advance(200);
    ASSERT_TRUE(client->waitForDisconnected());
    ASSERT_TRUE(runUntil([&] { return disconnectCount == 1; }));
    // Why the server closed it is said at the default level (rate-limited per thread: right after
    // another test's close on this thread, when that one's second is over).
    ASSERT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).isEmpty(); }));
    const QStringList warnings = log.texts(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.first().startsWith("The client has sent nothing for 3"));
    EXPECT_TRUE(warnings.first().endsWith("ms, not even a ping; closing the connection."));
    EXPECT_TRUE(log.texts(QtDebugMsg).contains("Disconnected From Host."));
}

// A thread held past the time-out may fire its timers before it reads its sockets: a ping that
// reached the socket meanwhile counts, read or not. Silence from then on still closes.
TEST_P(TcpSocketWorkerTest, APingThatArrivedWhileTheThreadWasHeldKeepsTheConnection)
{
    startWorker();
    sendFirstRequest();
    const qint64 beforePing = 20000;
    tcp_test::FrozenGreenClock::advance(beforePing);
    // The thread is held: its event loop does not run while the ping reaches the kernel and the
    // time-out comes due.
    client->sendMessage(ping(1));
    pollfd readable { serverDescriptor(), POLLIN, 0 };
    ASSERT_EQ(::poll(&readable, 1, 20000), 1);
    tcp_test::FrozenGreenClock::advance(TcpSocketWorker::kPingTimeoutMsec - beforePing + 100);
    LogCapture log;
    GreenTimerContext::forCurrentThread()->onTick();
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(requestIdOf(received.at(0)), 1);
    runFor(50);
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(disconnectCount, 0);
    EXPECT_TRUE(log.texts(QtWarningMsg).isEmpty()) << log.texts(QtWarningMsg).join('\n').toStdString();

    tcp_test::FrozenGreenClock::advance(TcpSocketWorker::kPingTimeoutMsec + 100);
    ASSERT_TRUE(client->waitForDisconnected());
    ASSERT_TRUE(runUntil([&] { return disconnectCount == 1; }));
}

// On the pool's threads the socket may tell of the first frame before the worker's queued first
// read runs, and the clock may have moved on by then: that read, which finds nothing, gives the
// silent peer no more time.
TEST_P(TcpSocketWorkerTest, TheFirstReadFindingNothingDoesNotPostponeTheTimeOut)
{
    client->sendMessage(ping(1));
    ASSERT_TRUE(runUntil([&] { return serverSocket->bytesAvailable() > 0; }));
    initializeWorker();
    emit serverSocket->readyRead();
    ASSERT_EQ(received.size(), 1);
    tcp_test::FrozenGreenClock::advance(31600);
    ASSERT_TRUE(client->waitForDisconnected());
    EXPECT_EQ(received.size(), 1);
}

// A peer that leaves in the middle of a frame: the disconnect is reported once, no message.
TEST_P(TcpSocketWorkerTest, PeerLeavingMidFrameIsReportedOnce)
{
    startWorker();
    sendAndWaitForRead(tcp_test::frameOf(ping(5)).left(20));
    client->socket().disconnectFromHost();
    ASSERT_TRUE(runUntil([&] { return disconnectCount > 0; }));
    runFor(100);
    EXPECT_EQ(disconnectCount, 1);
    EXPECT_TRUE(received.isEmpty());
}

// A client that stops reading: what waits for it (the worker's buffer and the socket's) stays
// within the output limit; the message that would pass it closes the connection, with one
// warning however many follow, instead of being dropped from the middle of the stream. What
// was queued before reaches the client whole and in order, and nothing after it.
TEST_P(TcpSocketWorkerTest, AClientThatDoesNotReadIsClosedAtTheOutputLimit)
{
    stopTheClientReading();
    startWorker();
    LogCapture log;

    const int frameCount = 30;
    // Just below 1 MiB per frame: 16 of them fit within the limit.
    const UdpCryptKeyChangedEvent large(QByteArray(1024 * 1024 - 64, 'o'));
    for (int i = 0; i < frameCount; ++i) {
        worker->send(OutgoingNetworkMessage::make(large));
        runFor(2);
    }
    worker->send(OutgoingNetworkMessage::make(ping(6)));
    // Rate-limited per thread, as the silence's line.
    ASSERT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).filter("m_outBuffer is full").isEmpty(); }));
    const QStringList warnings = log.texts(QtWarningMsg).filter("m_outBuffer is full");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().endsWith("closing the connection.")) << warnings.first().toStdString();
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty());
    ASSERT_TRUE(runUntil([&] { return disconnectCount == 1; }));

    const int accepted = int(TcpSocketWorker::kOutputLimit / tcp_test::frameOf(large).size());
    ASSERT_EQ(accepted, 16);
    client->resumeReading();
    ASSERT_TRUE(client->waitForDisconnected(60000));
    ASSERT_LE(client->payloads.size(), accepted);
    for (qsizetype i = 0; i < client->payloads.size(); ++i) {
        ASSERT_EQ(client->payloads.at(i), large.toByteArray(false)) << i;
    }
    runFor(50);
    EXPECT_EQ(disconnectCount, 1);
}

// Live media to a client that does not read: frames past its media backlog are dropped, told at
// most once a second, and the connection stays; answers after them still close it at the output
// limit.
TEST_P(TcpSocketWorkerTest, LiveMediaIsDroppedForAClientThatIsBehindWhileAnswersStillClose)
{
    stopTheClientReading();
    startWorker();
    LogCapture log;

    const int frameCount = 30;
    for (int i = 0; i < frameCount; ++i) {
        worker->send(OutgoingNetworkMessage::make(ScreenVideoFrameEvent(1, 2, QByteArray(1024 * 1024, char(i)))));
        runFor(2);
    }
    ASSERT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).filter("media frame").isEmpty(); }));
    EXPECT_LT(log.texts(QtWarningMsg).filter("media frame").size(), frameCount / 4);
    EXPECT_TRUE(log.texts(QtWarningMsg).filter("m_outBuffer is full").isEmpty());
    runFor(50);
    EXPECT_EQ(disconnectCount, 0);

    const UdpCryptKeyChangedEvent answer(QByteArray(1024 * 1024 - 64, 'o'));
    for (int i = 0; i < frameCount && disconnectCount == 0; ++i) {
        worker->send(OutgoingNetworkMessage::make(answer));
        runFor(2);
    }
    ASSERT_TRUE(runUntil([&] { return disconnectCount == 1; }));
    // Held back a while when the thread said it within the last second.
    EXPECT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).filter("m_outBuffer is full").isEmpty(); }));
}

// Before the connection is bound to a session a frame carries at most 64 KiB, and a
// compressed body inflates to no more; afterwards the full limit holds for both.
TEST_P(TcpSocketWorkerTest, FramesAreSmallUntilTheSessionIsBound)
{
    startWorker();
    LogCapture log;
    // Type (2 bytes), item code (1) and length (4) ahead of the key.
    const qsizetype keySize = TcpSocketWorker::kPreLoginMaxFrameDataLength - 7;
    client->sendMessage(UdpCryptKeyChangedEvent(QByteArray(keySize, 'k')));
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(static_cast<const UdpCryptKeyChangedEvent&>(*received.at(0)).udpCryptKey().size(), keySize);

    // A compressible key whose frame is small but whose body is four times the limit.
    const UdpCryptKeyChangedEvent inflating(QByteArray(4 * TcpSocketWorker::kPreLoginMaxFrameDataLength, 'z'));
    ASSERT_LT(tcp_test::frameOf(inflating, true).size(), 4096);
    client->send(tcp_test::frameOf(UdpCryptKeyChangedEvent(QByteArray(keySize + 1, 'k')))
        + tcp_test::frameOf(inflating, true) + tcp_test::frameOf(ping(1)));
    ASSERT_TRUE(
        runUntil([&] { return !received.isEmpty() && received.last()->type() == NetworkMessageType::PingRequest; }));
    EXPECT_TRUE(runUntil(
        [&] { return log.texts(QtCriticalMsg).contains(QString("Invalid dataLength: %1").arg(keySize + 1 + 7)); },
        60000));
    for (const SharedNetworkMessage& message : std::as_const(received)) {
        if (message->type() == NetworkMessageType::UdpCryptKeyChangedEvent) {
            EXPECT_LE(static_cast<const UdpCryptKeyChangedEvent&>(*message).udpCryptKey().size(), keySize);
        }
    }
    // Both refused, neither read as anything (the inflating one not as an empty key).
    EXPECT_EQ(received.size(), 2);
    const quint16 keyType = quint16(NetworkMessageType::UdpCryptKeyChangedEvent);
    const qint32 limit = TcpSocketWorker::kPreLoginMaxFrameDataLength;
    EXPECT_EQ(refused,
        (QList<Refusal> {
            { keyType, keySize + 1 + 7, limit }, { keyType, inflating.toArgs().toByteArray().size(), limit } }));

    worker->allowSessionFrames();
    const qsizetype before = received.size();
    client->send(tcp_test::frameOf(inflating, true));
    ASSERT_TRUE(runUntil([&] { return received.size() == before + 1; }));
    EXPECT_EQ(static_cast<const UdpCryptKeyChangedEvent&>(*received.last()).udpCryptKey(), inflating.udpCryptKey());
    EXPECT_TRUE(client->isConnected());
}

// While the worker does not read, its socket takes only a little from the kernel ahead of it
// until the connection is bound to a session, whose larger frames may then wait there whole.
TEST_P(TcpSocketWorkerTest, TheSocketTakesLittleAheadOfTheWorkerUntilTheSessionIsBound)
{
    // One TLS record: what a socket at its limit may still have taken with its last read.
    constexpr qint64 kRecord = 16 * 1024;
    startWorker();
    isHoldingMessages = true;
    QByteArray pings;
    for (int i = 0; i < InputBacklog::kMaxMessages; ++i) {
        pings += tcp_test::frameOf(ping(i));
    }
    client->send(pings);
    ASSERT_TRUE(runUntil([&] { return received.size() == InputBacklog::kMaxMessages; }));
    const qint64 pingBytes = pings.size();

    const auto held = [&] { return serverSocket->bytesAvailable() + worker->bufferedInputBytes(); };
    client->send(QByteArray(4 * 1024 * 1024, 'x'));
    // More than the limit has reached the server's kernel: a socket without it would have taken
    // that in by the time the events are done.
    ASSERT_TRUE(
        client->waitForBytesOnTheWire(pingBytes + TcpSocketWorker::kPreLoginSocketReadBufferBytes + 3 * kRecord));
    QCoreApplication::processEvents();
    EXPECT_LT(held(), TcpSocketWorker::kPreLoginSocketReadBufferBytes + kRecord);

    worker->allowSessionFrames();
    ASSERT_TRUE(runUntil([&] { return held() >= TcpSocketWorker::kSocketReadBufferBytes; }));
    EXPECT_LT(held(), TcpSocketWorker::kSocketReadBufferBytes + kRecord);
}

// While 32 decoded requests wait for the main thread, nothing more is read; once they are
// handled the worker reads on by itself, and nothing is lost or reordered.
TEST_P(TcpSocketWorkerTest, ReadingStopsWhileDecodedRequestsWait)
{
    startWorker();
    isHoldingMessages = true;
    const int total = 100;
    QByteArray frames;
    for (int i = 0; i < total; ++i) {
        frames += tcp_test::frameOf(ping(i));
    }
    client->send(frames);
    while (received.size() < total) {
        const int expected = std::min<int>(int(received.size()) + InputBacklog::kMaxMessages, total);
        ASSERT_TRUE(runUntil([&] { return received.size() >= expected; }));
        runFor(50);
        ASSERT_EQ(received.size(), expected);
        EXPECT_EQ(worker->inputBacklog()->messages(), heldBytes.size());
        handleHeldMessages();
    }
    for (int i = 0; i < total; ++i) {
        ASSERT_EQ(requestIdOf(received.at(i)), i);
    }
}

// A peer that sends without reading: once 2 MiB wait for it, its requests wait in the
// kernel; when it reads, they are read and answered. A peer that takes nothing for a minute
// is closed, with one line.
TEST_P(TcpSocketWorkerTest, ReadingStopsWhileThePeerLeavesItsOutputUnread)
{
    stopTheClientReading();
    startWorker();
    LogCapture log;
    const UdpCryptKeyChangedEvent large(QByteArray(512 * 1024, 'o'));
    const int frameCount = 8;
    for (int i = 0; i < frameCount; ++i) {
        worker->send(OutgoingNetworkMessage::make(large));
    }
    sendAndWaitForRead(tcp_test::frameOf(ping(1)));
    runFor(50);
    EXPECT_TRUE(received.isEmpty());

    client->resumeReading();
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }, 60000));
    EXPECT_EQ(requestIdOf(received.at(0)), 1);
    ASSERT_TRUE(client->waitForPayloads(frameCount, 60000));

    // Stalled for good this time.
    client->pauseReading();
    for (int i = 0; i < frameCount; ++i) {
        worker->send(OutgoingNetworkMessage::make(large));
    }
    runFor(50);
    // The client's pings keep the ping timer going; only the stall ends it, not before its time.
    for (const int step : { 30000, 29000 }) {
        tcp_test::FrozenGreenClock::advance(step);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        EXPECT_EQ(disconnectCount, 0);
        sendAndWaitForRead(tcp_test::frameOf(ping(2)));
    }
    // On a loaded machine the last of the output may reach the kernel only now, which starts
    // the stall's time anew: the clock goes on, with pings, for up to three times that time.
    const int step = 10000;
    for (int waited = 0; disconnectCount == 0 && waited < 3 * TcpSocketWorker::kOutputStallTimeoutMsec;
         waited += step) {
        tcp_test::FrozenGreenClock::advance(step);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        if (disconnectCount == 0) {
            sendAndWaitForRead(tcp_test::frameOf(ping(2)));
        }
    }
    ASSERT_TRUE(runUntil([&] { return disconnectCount == 1; }));
    // Rate-limited per thread: right after another test's close on this thread it is told when
    // that one's second is over.
    const auto stallLines = [&] { return log.texts(QtWarningMsg).filter("The client has taken none of its"); };
    ASSERT_TRUE(runUntil([&] { return !stallLines().isEmpty(); }));
    EXPECT_EQ(stallLines().size(), 1);
    EXPECT_TRUE(stallLines().first().contains("waiting bytes for 60 s; closing the connection."));
}

// Before the connection is bound to a session, reading stops once a little of the output
// waits in the process, far below a session's mark: the client's pings then pile up in the
// socket, to its read limit. When the client reads, they are read.
TEST_P(TcpSocketWorkerTest, BeforeTheSessionReadingStopsOnceALittleOutputWaits)
{
    stopTheClientReading();
    startWorker();
    // A megabyte: far more than the small kernel buffers take, half a session's mark.
    const UdpCryptKeyChangedEvent answer(QByteArray(64 * 1024, 'o'));
    for (int i = 0; i < 16; ++i) {
        worker->send(OutgoingNetworkMessage::make(answer));
    }
    const int pingCount = 4000;
    QByteArray pings;
    for (int i = 0; i < pingCount; ++i) {
        pings += tcp_test::frameOf(ping(i));
    }
    ASSERT_GT(pings.size(), 2 * TcpSocketWorker::kPreLoginSocketReadBufferBytes);
    client->send(pings);
    ASSERT_TRUE(
        runUntil([&] { return serverSocket->bytesAvailable() >= TcpSocketWorker::kPreLoginSocketReadBufferBytes; }));
    EXPECT_LT(received.size(), pingCount);

    client->resumeReading();
    ASSERT_TRUE(runUntil([&] { return received.size() == pingCount; }, 60000));
    ASSERT_TRUE(client->waitForPayloads(16, 60000));
}

// A client that sends thousands of frames at once is read a share a turn: another connection of
// the same thread is served between its shares, not behind all of them.
TEST_P(TcpSocketWorkerTest, AFloodIsReadAShareATurnWithTheOtherConnectionsServedBetween)
{
    startWorker();
    worker->allowSessionFrames();
    TestClient colleague(isTls(), server->port());
    ASSERT_TRUE(colleague.isConnected());
    QTcpSocket* colleagueSocket = server->takeAccepted();
    ASSERT_NE(colleagueSocket, nullptr);
    const std::unique_ptr<TcpSocketWorker> colleagueWorker = std::make_unique<TcpSocketWorker>(colleagueSocket);
    qsizetype floodHandledBeforeColleague = -1;
    QObject::connect(colleagueWorker.get(), &TcpSocketWorker::networkMessageCreated, colleagueWorker.get(),
        [&](const SharedNetworkMessage&, qint64 bytes) {
            floodHandledBeforeColleague = received.size();
            colleagueWorker->inputBacklog()->take(bytes);
        });
    colleagueWorker->initialize();
    ASSERT_TRUE(tcp_test::waitForGreenTick());

    // Sent together: read whole, the flood's first socketful alone would come to more than a
    // thousand frames before the colleague's.
    const int floodCount = 10000;
    QByteArray flood;
    for (int i = 0; i < floodCount; ++i) {
        flood += tcp_test::frameOf(ping(i));
    }
    client->send(flood);
    colleague.sendMessage(ping(1));
    ASSERT_TRUE(runUntil([&] { return received.size() == floodCount && floodHandledBeforeColleague >= 0; }, 60000));
    EXPECT_LT(floodHandledBeforeColleague, 1000);
    for (int i = 0; i < floodCount; ++i) {
        ASSERT_EQ(requestIdOf(received.at(i)), i);
    }
}

// A client that floods pings without reading gets one answer waiting for it, to its latest ping,
// instead of one per ping, and is read no further meanwhile: what waits for it stays one answer.
// Once it reads, it is read again and answered.
TEST_P(TcpSocketWorkerTest, PingsOfAClientThatDoesNotReadAreAnsweredOnceForTheLatest)
{
    startWorker();
    worker->allowSessionFrames();
    worker->setAnsweringPings(true);
    stopTheClientReading();
    const int pingCount = 20000;
    QByteArray flood;
    for (int i = 0; i < pingCount; ++i) {
        flood += tcp_test::frameOf(ping(i));
    }
    client->send(flood);
    ASSERT_TRUE(runUntil([&] { return TcpSocketWorkerTestAccess::hasDuePong(worker); }, 60000));
    const qint64 pongFrame = tcp_test::frameOf(PingResponse(pingCount, -1, -1)).size();
    EXPECT_LE(TcpSocketWorkerTestAccess::outputWaiting(worker), pongFrame);

    client->resumeReading();
    const auto lastAnswered = [&] {
        if (client->payloads.isEmpty()) {
            return -1;
        }
        const std::unique_ptr<NetworkMessage> last = TestClient::decode(client->payloads.constLast());
        return last != nullptr && last->type() == NetworkMessageType::PingResponse
            ? static_cast<const PingResponse&>(*last).requestId()
            : -1;
    };
    ASSERT_TRUE(runUntil([&] { return lastAnswered() == pingCount - 1; }, 60000));
    EXPECT_LT(client->payloads.size(), pingCount);
    qint32 previous = -1;
    for (const QByteArray& payload : std::as_const(client->payloads)) {
        const std::unique_ptr<NetworkMessage> pong = TestClient::decode(payload);
        ASSERT_NE(pong, nullptr);
        ASSERT_EQ(pong->type(), NetworkMessageType::PingResponse);
        const qint32 id = static_cast<const PingResponse&>(*pong).requestId();
        EXPECT_GT(id, previous);
        previous = id;
    }
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(disconnectCount, 0);
}

// A frame over the unreserved size takes its whole size from the budget that all connections
// share before its body is read. Past the budget it waits, its bytes unread, and is not judged
// slow for the time it waits; once room comes it is read, and its message holds its bytes until
// the main thread lets go of it.
TEST_P(TcpSocketWorkerTest, ALargeFrameWaitsForTheBudgetAndIsNotJudgedMeanwhile)
{
    FrameBudget budget(3 * 1024 * 1024);
    frameBudget = &budget;
    startWorker();
    worker->allowSessionFrames();
    sendFirstRequest();
    ASSERT_EQ(budget.usedBytes(), 0);
    // Another connection's frames hold most of it.
    const qint64 othersBytes = 2 * 1024 * 1024;
    budget.add(othersBytes);

    isHoldingMessages = true;
    QByteArray key(2000000 - 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < key.size(); ++i) {
        key[i] = char(i % 239);
    }
    const QByteArray frame = tcp_test::frameOf(UdpCryptKeyChangedEvent(key));
    client->send(frame);
    ASSERT_TRUE(runUntil([&] { return budget.waiterCount() == 1; }, 60000));
    EXPECT_LE(worker->bufferedInputBytes(), TcpSocketWorker::kUnframedReadBytes);
    for (int window = 0; window < 4; ++window) {
        tcp_test::FrozenGreenClock::advance(TcpSocketWorker::kFrameProgressWindowMsec);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
    }
    EXPECT_EQ(disconnectCount, 0);
    EXPECT_TRUE(received.isEmpty());

    budget.giveBack(othersBytes);
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }, 60000));
    EXPECT_EQ(static_cast<const UdpCryptKeyChangedEvent&>(*received.at(0)).udpCryptKey(), key);
    EXPECT_GE(budget.usedBytes(), frame.size() - DataFrame::kHeaderSize);
    handleHeldMessages();
    // What the worker keeps of the frame's storage for its next one counts too, until it goes.
    tcp_test::FrozenGreenClock::advance(TcpSocketWorker::kRecycledFrameKeepMsec + 100);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    EXPECT_EQ(budget.usedBytes(), 0);
    EXPECT_EQ(disconnectCount, 0);
    // The worker goes before the budget does.
    delete std::exchange(worker, nullptr);
    serverSocket = nullptr;
}

// When thousands of clients drop at once, most of the connections whose unhurried frames are due
// have been reset before the thread reads their resets: their frames are dropped, not copied and
// encrypted for a dead socket. The reset is then read and reported as any other.
TEST_P(TcpSocketWorkerTest, AnUnhurriedFlushWritesNothingToAConnectionTheKernelKnowsIsReset)
{
    startWorker();
    TcpSocketWorker::sendToWorkersOfCurrentThread({ worker->serial() }, OutgoingNetworkMessage::copyOf(ping(1), true));
    const linger reset { 1, 0 };
    ASSERT_EQ(::setsockopt(int(client->socket().socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)), 0);
    client->socket().abort();
    // The event loop does not run meanwhile: the reset waits in the kernel, unread.
    const int descriptor = serverDescriptor();
    QDeadlineTimer deadline(10000);
    tcp_info info {};
    do {
        socklen_t size = sizeof(info);
        ASSERT_EQ(::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &size), 0);
    } while (info.tcpi_state != TCP_CLOSE && !deadline.hasExpired());
    ASSERT_EQ(info.tcpi_state, TCP_CLOSE);

    LogCapture log;
    tcp_connection_impl::TcpSocketWorkerTestAccess::flushUnhurried();
    // A write would have failed at once, and closed the socket from inside the flush.
    EXPECT_EQ(disconnectCount, 0);
    EXPECT_EQ(serverSocket->bytesToWrite(), 0);
    ASSERT_TRUE(runUntil([&] { return disconnectCount == 1; }));
    runFor(50);
    EXPECT_EQ(disconnectCount, 1);
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty()) << log.texts(QtCriticalMsg).join('\n').toStdString();
}

// A connection that is gone drops what is still sent to it without a word; a write that
// fails is said once.
TEST_P(TcpSocketWorkerTest, AGoneConnectionIsSilent)
{
    startWorker();
    sendFirstRequest();
    LogCapture log;
    tcp_test::FrozenGreenClock::advance(TcpSocketWorker::kPingTimeoutMsec + 100);
    ASSERT_TRUE(runUntil([&] { return disconnectCount == 1; }));
    for (int i = 0; i < 200; ++i) {
        worker->send(OutgoingNetworkMessage::make(ping(i)));
    }
    // The line is rate-limited per thread: right after another test's close on this thread it is
    // told when that one's second is over.
    ASSERT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).isEmpty(); }));
    runFor(50);
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty()) << log.texts(QtCriticalMsg).join('\n').toStdString();
    // The close says why, once; what was sent after it says nothing.
    const QStringList warnings = log.texts(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.first().startsWith("The client has sent nothing for ")) << warnings.first().toStdString();
}

// Told to, the worker answers pings itself and hands none of them over; what the session keeps
// of them (the newest round trips, with the count) is reported before the next message that
// is handed over, or at the end of the report period. Untold, a ping is a message like any.
TEST_P(TcpSocketWorkerTest, PingsAreAnsweredHereAndReportedBeforeTheNextMessage)
{
    startWorker();
    struct Report {
        QList<qint16> roundTrips;
        qint64 count;
        int messagesBefore;
    };
    QList<Report> reports;
    QObject::connect(worker, &TcpSocketWorker::pingsAnswered, worker,
        [&](const QList<qint16>& roundTrips, qint64 count, qint64 nanos) {
            EXPECT_GE(nanos, 0);
            reports.append(Report { roundTrips, count, int(received.size()) });
        });
    client->sendMessage(ping(1));
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));

    worker->setAnsweringPings(true);
    const int pingCount = int(TcpSocketWorker::kMaxReportedRoundTrips) + 6;
    QByteArray frames;
    for (int i = 1; i <= pingCount; ++i) {
        frames += tcp_test::frameOf(PingRequest(100 + i, 1700000000000 + i, qint16(i)));
    }
    client->send(frames + tcp_test::frameOf(HandshakeRequest(2, 21, HostPort("127.0.0.1", 1), {})));
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
    ASSERT_TRUE(client->waitForPayloads(pingCount));
    for (int i = 1; i <= pingCount; ++i) {
        const std::unique_ptr<NetworkMessage> answer = TestClient::decode(client->payloads.at(i - 1));
        ASSERT_NE(answer, nullptr);
        ASSERT_EQ(answer->type(), NetworkMessageType::PingResponse);
        const auto& pong = static_cast<const PingResponse&>(*answer);
        EXPECT_EQ(pong.requestId(), 100 + i);
        EXPECT_EQ(pong.clientTimestampUtcInMillis(), 1700000000000 + i);
        EXPECT_GT(pong.serverTimestampUtcInMillis(), 1700000000000);
    }
    EXPECT_EQ(requestIdOf(received.at(1)), 2);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).messagesBefore, 1);
    EXPECT_EQ(reports.at(0).count, pingCount);
    QList<qint16> newest;
    for (int i = pingCount - int(TcpSocketWorker::kMaxReportedRoundTrips) + 1; i <= pingCount; ++i) {
        newest.append(qint16(i));
    }
    EXPECT_EQ(reports.at(0).roundTrips, newest);

    client->sendMessage(PingRequest(300, 1, 77));
    ASSERT_TRUE(client->waitForPayloads(pingCount + 1));
    // The report timer is armed after the answer has gone: the clock moves on until it fires.
    ASSERT_TRUE(tcp_test::FrozenGreenClock::advanceUntil(
        TcpSocketWorker::kAnsweredPingsReportMsec + 100, [&] { return reports.size() == 2; }));
    EXPECT_EQ(reports.at(1).roundTrips, QList<qint16> { 77 });
    EXPECT_EQ(reports.at(1).count, 1);
    EXPECT_EQ(received.size(), 2);
}

// A ping's answer never overtakes the answer of an earlier request: while a message handed over
// waits for the main thread, or an answer is on its way from there (held for a commit, or
// queued), the ping is handed over too, to be answered in its turn.
TEST_P(TcpSocketWorkerTest, APingBehindAnUnansweredRequestIsHandedOver)
{
    startWorker();
    worker->setAnsweringPings(true);
    isHoldingMessages = true;
    client->send(tcp_test::frameOf(HandshakeRequest(1, 21, HostPort("127.0.0.1", 1), {})) + tcp_test::frameOf(ping(2)));
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.at(1)->type(), NetworkMessageType::PingRequest);

    handleHeldMessages();
    worker->inputBacklog()->answerOnItsWay();
    client->sendMessage(ping(3));
    ASSERT_TRUE(runUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(requestIdOf(received.at(2)), 3);

    handleHeldMessages();
    worker->inputBacklog()->answerWritten();
    client->sendMessage(ping(4));
    ASSERT_TRUE(client->waitForPayloads(1));
    EXPECT_EQ(TestClient::decode(client->payloads.at(0))->type(), NetworkMessageType::PingResponse);
    EXPECT_EQ(received.size(), 3);
}

// A frame's header as the protocol writes it: "ROVOVOZ:", then the payload's length and its
// checksum, each 32-bit little-endian. The checksum does not matter to a frame that never ends.
QByteArray headerDeclaring(qint32 length)
{
    QByteArray header("ROVOVOZ:");
    for (int shift = 0; shift < 32; shift += 8) {
        header.append(char((quint32(length) >> shift) & 0xff));
    }
    return header + QByteArray(4, '\0');
}

// A frame that trickles in, a byte at a time however often, is closed in its time: before login
// once it has not come whole, the first request within 10 s of the connection's start, a later
// frame (one refused for its size too) within 10 s of its first byte; after login once a window of
// 30 s has brought less than 32 KiB of it. Only then: every byte is read as it comes, and no
// deadline moves on with it.
TEST_P(TcpSocketWorkerTest, AFrameThatTricklesIsClosedInItsTime)
{
    const struct {
        const char* name;
        bool isSession;
        bool isFirstRequestSent;
        // The worker starts this long after the connection did.
        qint64 connectedAgoMsec;
        qint32 declared;
        qint64 stepMsec;
        // From the first byte, or from the worker's start for a first request.
        qint64 deadlineMsec;
        const char* warning;
    } cases[] = {
        { "first request", false, false, 0, 60000, 2000, 10000,
            "A client sent no request within 10 s of connecting; closing the connection." },
        { "first request of a connection accepted 4 s earlier", false, false, 4000, 60000, 1000, 6000,
            "A client sent no request within 10 s of connecting; closing the connection." },
        { "a later frame before login", false, true, 0, 60000, 2000, 10000,
            "of the 60016 bytes of a frame within 10 s" },
        { "a frame refused for its size", false, true, 0, 100000, 2000, 10000,
            "of the 100016 bytes of a frame within 10 s" },
        // A session's frame is judged by what each window brings.
        { "a session's frame", true, true, 0, 8000000, 20000, TcpSocketWorker::kFrameProgressWindowMsec,
            "A client sent 1 bytes of a frame in 30 s, fewer than the 32768 it must send in that time (18 of its "
            "8000016 bytes have come)" },
        // Bound to its session before any frame came: no first request is due any more.
        { "a session's first frame", true, false, 0, 8000000, 20000, TcpSocketWorker::kFrameProgressWindowMsec,
            "fewer than the 32768 it must send in that time (18 of its 8000016 bytes have come)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        worker = nullptr;
        received.clear();
        refused.clear();
        disconnectCount = 0;
        SetUp();
        startWorker(c.connectedAgoMsec);
        if (c.isSession) {
            worker->allowSessionFrames();
        }
        if (c.isFirstRequestSent) {
            sendFirstRequest();
        }
        LogCapture log;
        sendAndWaitForRead(headerDeclaring(c.declared) + 'x');
        // A byte a step keeps nothing open past its deadline: short of it the connection stays...
        qint64 fakeMsec = 0;
        while (fakeMsec + c.stepMsec < c.deadlineMsec) {
            tcp_test::FrozenGreenClock::advance(c.stepMsec);
            fakeMsec += c.stepMsec;
            ASSERT_TRUE(tcp_test::waitForGreenTick());
            ASSERT_EQ(disconnectCount, 0) << "closed at " << fakeMsec << " ms of the frozen clock";
            sendAndWaitForRead(QByteArray(1, 'x'));
        }
        // ...and the step that passes it closes it.
        tcp_test::FrozenGreenClock::advance(c.stepMsec);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        ASSERT_TRUE(runUntil([&] { return disconnectCount == 1; }));
        EXPECT_TRUE(received.isEmpty());
        ASSERT_TRUE(client->waitForDisconnected());
        // Rate-limited: the case before closed a connection too, and a line held back comes when
        // its second ends.
        const auto lines = [&] { return log.texts(QtWarningMsg).filter(QString::fromLatin1(c.warning)); };
        ASSERT_TRUE(runUntil([&] { return !lines().isEmpty(); })) << log.texts(QtWarningMsg).join('\n').toStdString();
        EXPECT_TRUE(lines().first().endsWith("closing the connection.")) << lines().first().toStdString();
    }
}

// Honest clients meet their deadlines with time to spare: a first request that takes 9 s, and
// after login a frame of 8,000,000 bytes on a slow link, 40,000 bytes a second, a piece every
// 15 s: minutes for the frame, which only its progress judges.
TEST_P(TcpSocketWorkerTest, SlowButWholeFramesAreRead)
{
    startWorker();
    LogCapture log;
    const QByteArray handshake = tcp_test::frameOf(HandshakeRequest(1, 21, HostPort("127.0.0.1", 1), {}));
    sendAndWaitForRead(handshake.left(10));
    tcp_test::FrozenGreenClock::advance(9000);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    client->send(handshake.mid(10));
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
    worker->allowSessionFrames();

    QByteArray key(8000000 - 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < key.size(); ++i) {
        key[i] = char(i % 253);
    }
    const QByteArray frame = tcp_test::frameOf(UdpCryptKeyChangedEvent(key));
    ASSERT_EQ(frame.size(), 8000016);
    const qsizetype piece = 600000;
    for (qsizetype at = 0; at < frame.size(); at += piece) {
        if (at > 0) {
            tcp_test::FrozenGreenClock::advance(15000);
            ASSERT_TRUE(tcp_test::waitForGreenTick());
        }
        ASSERT_EQ(disconnectCount, 0) << at;
        client->send(frame.mid(at, piece));
        const qsizetype came = std::min(at + piece, frame.size());
        ASSERT_TRUE(runUntil([&] { return worker->bufferedInputBytes() == came || received.size() == 2; })) << at;
    }
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(static_cast<const UdpCryptKeyChangedEvent&>(*received.at(1)).udpCryptKey(), key);
    EXPECT_EQ(disconnectCount, 0);
    EXPECT_TRUE(log.texts(QtWarningMsg).isEmpty()) << log.texts(QtWarningMsg).join('\n').toStdString();
}

// A header's length is only a claim: the frame's buffer grows with the bytes that came, never
// to the size declared before they come, nor beyond it.
TEST_P(TcpSocketWorkerTest, AFramesBufferGrowsWithWhatCame)
{
    startWorker();
    worker->allowSessionFrames();
    sendFirstRequest();
    QByteArray key(3000000 - 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < key.size(); ++i) {
        key[i] = char(i % 241);
    }
    const QByteArray frame = tcp_test::frameOf(UdpCryptKeyChangedEvent(key));
    qsizetype came = 0;
    for (const qsizetype piece : { 17, 1, 1000, 100000, 400000 }) {
        client->send(frame.mid(came, piece));
        came += piece;
        ASSERT_TRUE(runUntil([&] { return worker->bufferedInputBytes() == came; })) << came;
        EXPECT_LE(worker->bufferedInputCapacity(), 2 * came + 64 * 1024) << came;
    }
    client->send(frame.mid(came));
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(static_cast<const UdpCryptKeyChangedEvent&>(*received.at(0)).udpCryptKey(), key);
    EXPECT_EQ(worker->bufferedInputBytes(), 0);
}

// A client that stops reading is closed a minute after its kernel stopped acknowledging what the
// server sent, however little waits for it, while the kernel holds a bounded part of that: all of
// a burst that the server's kernel took whole, or a stream too slow to fill the process's marks.
TEST_P(TcpSocketWorkerTest, AReaderThatStopsIsClosedAMinuteAfterItTookItsLast)
{
    const struct {
        const char* name;
        qsizetype burst;
        qsizetype perSecond;
    } cases[] = {
        { "a burst", 1024 * 1024, 0 },
        { "a stream", 0, 16 * 1024 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        worker = nullptr;
        received.clear();
        disconnectCount = 0;
        SetUp();
        startWorker();
        worker->allowSessionFrames();
        sendFirstRequest();
        // As a client whose receive buffer is small.
        client->socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        client->pauseReading();
        LogCapture log;
        const auto send = [&](qsizetype bytes) {
            if (bytes > 0) {
                worker->send(OutgoingNetworkMessage::make(UdpCryptKeyChangedEvent(QByteArray(bytes - 23, 'e'))));
            }
        };
        send(c.burst);
        qint64 mostInKernel = 0;
        qint64 fakeMsec = 0;
        const qint64 step = 5000;
        const auto runStep = [&] {
            for (int second = 0; second < step / 1000; ++second) {
                send(c.perSecond);
            }
            runFor(5);
            mostInKernel = std::max(mostInKernel, socket_delivery::unacknowledgedBytes(serverDescriptor()));
            if (fakeMsec % 10000 == 0) {
                sendAndWaitForRead(tcp_test::frameOf(ping(2)));
            }
            tcp_test::FrozenGreenClock::advance(step);
            fakeMsec += step;
            return tcp_test::waitForGreenTick();
        };
        // Its pings keep it from being silent: short of the stall time it stays...
        while (fakeMsec + step < TcpSocketWorker::kOutputStallTimeoutMsec) {
            ASSERT_TRUE(runStep());
            ASSERT_EQ(disconnectCount, 0) << "closed at " << fakeMsec << " ms of the frozen clock";
        }
        // ...and is closed before the frozen clock has run two and a half stall times: the kernel
        // may take the first of a stream before it stops acknowledging.
        while (disconnectCount == 0 && fakeMsec < 5 * TcpSocketWorker::kOutputStallTimeoutMsec / 2) {
            ASSERT_TRUE(runStep());
        }
        ASSERT_EQ(disconnectCount, 1);
        EXPECT_LE(mostInKernel, 2 * 1024 * 1024);
        const auto lines = [&] { return log.texts(QtWarningMsg).filter("The client has taken none of its "); };
        ASSERT_TRUE(runUntil([&] { return !lines().isEmpty(); })) << log.texts(QtWarningMsg).join('\n').toStdString();
        ASSERT_EQ(lines().size(), 1);
        EXPECT_TRUE(lines().first().endsWith(" waiting bytes for 60 s; closing the connection."))
            << lines().first().toStdString();
        // What waited counts what the kernel held too: at most what the client's small buffer took
        // is missing.
        if (c.burst > 0) {
            const qint64 waiting = lines().first().section(' ', 7, 7).toLongLong();
            EXPECT_GE(waiting, c.burst - 256 * 1024) << lines().first().toStdString();
        }
    }
}

// A client that reads a little now and then is never closed, however long its reads are apart
// within the minute: its kernel's acknowledgements count, not what the server's kernel took.
TEST_P(TcpSocketWorkerTest, AReaderThatTakesALittleNowAndThenStays)
{
    startWorker();
    worker->allowSessionFrames();
    sendFirstRequest();
    client->pauseReading();
    LogCapture log;
    int sent = 0;
    const qint64 step = 5000;
    for (qint64 elapsed = 0; elapsed < 300000; elapsed += step) {
        // 16 KiB a second.
        for (int second = 0; second < step / 1000; ++second) {
            worker->send(OutgoingNetworkMessage::make(UdpCryptKeyChangedEvent(QByteArray(16 * 1024, 'e'))));
            ++sent;
        }
        if (elapsed % 50000 == 0) {
            client->resumeReading();
            ASSERT_TRUE(client->waitForPayloads(sent)) << elapsed;
            client->pauseReading();
        }
        if (elapsed % 10000 == 0) {
            sendAndWaitForRead(tcp_test::frameOf(ping(2)));
        }
        tcp_test::FrozenGreenClock::advance(step);
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        ASSERT_EQ(disconnectCount, 0) << elapsed;
    }
    EXPECT_TRUE(log.texts(QtWarningMsg).isEmpty()) << log.texts(QtWarningMsg).join('\n').toStdString();
}

// Like a TLS socket: only the record it has decrypted counts as buffered, and a read that asks
// for more is given what has reached the connection too.
class RecordedDevice : public QIODevice {
public:
    static constexpr qint64 kRecord = 16 * 1024;

    explicit RecordedDevice(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_buffered; }
    // More bytes reach the connection.
    void arrive(const QByteArray& bytes) { m_bytes += bytes; }
    // One record decrypted, and told.
    void receiveRecord()
    {
        m_buffered = std::min<qint64>(kRecord, m_bytes.size() - m_at);
        emit readyRead();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_bytes.size() - m_at);
        std::memcpy(data, m_bytes.constData() + m_at, size_t(count));
        m_at += count;
        m_buffered = std::max<qint64>(0, m_buffered - count);
        return count;
    }
    qint64 writeData(const char*, qint64 size) override { return size; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
    qint64 m_buffered = 0;
};

// A session's worker over a RecordedDevice holding the bytes; the messages it made.
class TcpSocketWorkerReadTest : public testing::Test {
protected:
    void start(const QByteArray& bytes)
    {
        device = new RecordedDevice(bytes);
        worker = std::make_unique<TcpSocketWorker>(device);
        QObject::connect(worker.get(), &TcpSocketWorker::networkMessageCreated, worker.get(),
            [this](const SharedNetworkMessage& message, qint64 backlogBytes) {
                received.append(message);
                worker->inputBacklog()->take(backlogBytes);
            });
        worker->initialize();
        worker->allowSessionFrames();
    }

    static QByteArray keyOfSize(qsizetype size, int seed)
    {
        QByteArray key(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < key.size(); ++i) {
            key[i] = char(i % 239 + seed);
        }
        return key;
    }
    QByteArray keyOf(int index) const
    {
        return static_cast<const UdpCryptKeyChangedEvent&>(*received.at(index)).udpCryptKey();
    }

    tcp_test::FrozenGreenClock clock;
    RecordedDevice* device = nullptr;
    std::unique_ptr<TcpSocketWorker> worker;
    QList<SharedNetworkMessage> received;
};

// The rest of a frame whose header is in is asked for whatever the socket reports buffered, so
// that a TLS socket decrypts it straight into the frame, all within one readyRead. What follows
// the frame is read as usual, once buffered.
TEST_F(TcpSocketWorkerReadTest, TheRestOfAFrameIsAskedForBeyondWhatIsBuffered)
{
    const QByteArray key = keyOfSize(1000000, 0);
    start(tcp_test::frameOf(UdpCryptKeyChangedEvent(key)) + tcp_test::frameOf(ping(5)));

    // In the connection's turns, without another record told.
    device->receiveRecord();
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }, 60000));
    EXPECT_EQ(keyOf(0), key);
    device->receiveRecord();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(requestIdOf(received.at(1)), 5);
    EXPECT_EQ(worker->bufferedInputBytes(), 0);
}

// A large frame's storage is taken again for a later one once every message made of it is
// gone, never while one is still in use; an idle worker keeps none of it.
TEST_F(TcpSocketWorkerReadTest, ALargeFramesStorageIsTakenAgainOnceLetGo)
{
    QList<QByteArray> keys;
    QList<QByteArray> frames;
    for (int k = 0; k < 3; ++k) {
        keys.append(keyOfSize(1000000, k));
        frames.append(tcp_test::frameOf(UdpCryptKeyChangedEvent(keys.last())));
    }
    start(frames.at(0) + frames.at(1));

    device->receiveRecord();
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }, 60000));
    device->receiveRecord();
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }, 60000));
    EXPECT_EQ(keyOf(0), keys.at(0));
    EXPECT_EQ(keyOf(1), keys.at(1));
    const char* secondKeyStorage = keyOf(1).constData();
    received.clear();
    device->arrive(frames.at(2));
    device->receiveRecord();
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }, 60000));
    EXPECT_EQ(keyOf(0), keys.at(2));
    EXPECT_EQ(keyOf(0).constData(), secondKeyStorage);

    EXPECT_GE(worker->recycledFrameCapacity(), keys.at(2).size());
    tcp_test::FrozenGreenClock::advance(TcpSocketWorker::kRecycledFrameKeepMsec + 100);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    EXPECT_EQ(worker->recycledFrameCapacity(), 0);
}

} // namespace tcp_socket_worker_test
