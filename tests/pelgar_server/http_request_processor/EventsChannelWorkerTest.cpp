// One events channel's worker on the test's thread over a real TLS connection, its green timers on
// a clock the test moves: the client is written from the bytes of RFC 6455 (masked frames out,
// the server's frames taken apart as they come).
#include "impl/websockets/EventsChannelWorker.h"
#include "EventLoopWait.h"
#include "GreenTimerContext.h"
#include "LogCapture.h"
#include "TcpTestSupport.h"
#include "TlsSocket.h"

#include <QSslSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <sys/socket.h>

using namespace http_request_processor_impl;
using tcp_test::FrozenGreenClock;

namespace {

struct Frame {
    quint8 opCode = 0;
    QByteArray payload;
};

// A client frame: FIN and the opcode in the first byte as given, masked unless asked not to be.
QByteArray clientFrame(quint8 firstByte, const QByteArray& payload, bool isMasked = true)
{
    QByteArray frame(1, char(firstByte));
    const quint8 maskBit = isMasked ? 0x80 : 0x00;
    if (payload.size() <= 125) {
        frame.append(char(maskBit | payload.size()));
    } else {
        frame.append(char(maskBit | 126));
        char length[2];
        qToBigEndian<quint16>(quint16(payload.size()), length);
        frame.append(length, 2);
    }
    if (!isMasked) {
        return frame + payload;
    }
    const QByteArray mask = QByteArrayLiteral("\x12\x34\x56\x78");
    frame.append(mask);
    for (qsizetype i = 0; i < payload.size(); ++i) {
        frame.append(char(payload.at(i) ^ mask.at(i % 4)));
    }
    return frame;
}

// One channel: the client's connection, the worker with the server's end, and what came.
class Channel {
public:
    Channel()
    {
        m_client.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server.port());
        // The server's end shakes hands on this thread's event loop.
        if (!runUntil([&] { return m_client.isEncrypted(); })) {
            ADD_FAILURE() << "no TLS connection";
            return;
        }
        QTcpSocket* socket = m_server.takeAccepted();
        if (socket == nullptr) {
            ADD_FAILURE() << "nothing accepted";
            return;
        }
        m_webSockets.handleConnection(socket);
        m_client.write("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
                       "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        if (!runUntil([&] { return m_webSockets.hasPendingConnections(); })) {
            ADD_FAILURE() << "no upgrade";
            return;
        }
        QWebSocket* webSocket = m_webSockets.nextPendingConnection();
        if (!waitFor([&] { return m_isUpgraded; })) {
            ADD_FAILURE() << "no answer to the upgrade";
            return;
        }
        // As the server does: the library's server is done with the socket.
        QObject::disconnect(socket, nullptr, &m_webSockets, nullptr);
        m_socket = socket;
        m_worker = new EventsChannelWorker(webSocket, socket, m_ledger);
        QObject::connect(m_worker, &EventsChannelWorker::disconnected, [this] { m_hasWorkerGone = true; });
        m_worker->initialize();
    }

    ~Channel()
    {
        if (m_worker != nullptr && !m_hasWorkerGone) {
            EventsChannelWorker::drop(m_worker->serial());
        }
    }

    bool isOpen() const { return m_worker != nullptr; }

    // Reads what has come (unless paused) and takes the server's frames apart.
    void take()
    {
        if (m_isPaused) {
            return;
        }
        m_input += m_client.readAll();
        if (!m_isUpgraded) {
            const qsizetype end = m_input.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            m_isUpgraded = m_input.startsWith("HTTP/1.1 101");
            m_input.remove(0, end + 4);
        }
        while (m_input.size() >= 2) {
            const auto* bytes = reinterpret_cast<const uchar*>(m_input.constData());
            qint64 length = bytes[1] & 0x7f;
            qsizetype header = 2;
            if (length == 126) {
                header = 4;
            } else if (length == 127) {
                header = 10;
            }
            if (m_input.size() < header) {
                return;
            }
            if (length == 126) {
                length = qFromBigEndian<quint16>(bytes + 2);
            } else if (length == 127) {
                length = qint64(qFromBigEndian<quint64>(bytes + 2));
            }
            if (m_input.size() < header + length) {
                return;
            }
            m_frames.append(Frame { quint8(bytes[0] & 0x0f), m_input.mid(header, length) });
            m_input.remove(0, header + length);
        }
    }

    QList<Frame> framesOf(quint8 opCode) const
    {
        QList<Frame> found;
        for (const Frame& frame : m_frames) {
            if (frame.opCode == opCode) {
                found.append(frame);
            }
        }
        return found;
    }

    // Runs the event loop until the condition holds, taking frames as they come.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = kGenerousWaitMs)
    {
        return runUntil(
            [&] {
                take();
                return condition();
            },
            timeoutMs);
    }

    void send(const QByteArray& bytes) { m_client.write(bytes); }
    // Until the server's end has read all the client sent.
    bool waitUntilRead()
    {
        return waitFor([&] {
            return m_client.bytesToWrite() == 0 && m_client.encryptedBytesToWrite() == 0
                && !hasUnreadSocketInput(m_socket);
        });
    }

    // The channel's session ends, as the server tells its worker.
    void endSession() { EventsChannelWorker::close(m_worker->serial()); }
    // The server could not make the channel's events.
    void failServer() { EventsChannelWorker::end(m_worker->serial(), EventsChannelEnd::ServerFailure); }
    // The server goes with the channel still open.
    void shutDown()
    {
        EventsChannelWorker::drop(m_worker->serial());
        m_hasWorkerGone = true;
    }
    // The client's close frame carries a code no peer may send.
    void sendFaultyClose() { send(clientFrame(0x88, QByteArray("\x03\xed", 2))); }
    // The client goes at once: its kernel answers the server with a reset.
    void reset()
    {
        const linger hard { 1, 0 };
        setsockopt(int(m_client.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        m_client.abort();
    }
    // The client leaves as a polite TLS peer does, without a close frame.
    void leave() { m_client.disconnectFromHost(); }

    void pauseReading()
    {
        m_isPaused = true;
        m_client.setReadBufferSize(1);
    }

    void resumeReading()
    {
        m_isPaused = false;
        m_client.setReadBufferSize(0);
        // Bytes held back by the buffer's bound are read once it is lifted.
        take();
    }

    // Hands the worker that many events of the text, as the server does.
    void deliver(const QByteArray& text, int count)
    {
        EventsChannelDelivery delivery;
        delivery.serial = m_worker->serial();
        for (int i = 0; i < count; ++i) {
            delivery.frames.append(makeTextFrame(text, 512 * 1024));
        }
        m_ledger->addHandedBytes(text.size() * count);
        EventsChannelWorker::deliver({ delivery });
    }

    // The close frame that came: its code and reason; -1 when none came.
    int closeCode() const
    {
        const QList<Frame> closes = framesOf(0x8);
        return closes.isEmpty() || closes.first().payload.size() < 2
            ? -1
            : qFromBigEndian<quint16>(closes.first().payload.constData());
    }
    QByteArray closeReason() const
    {
        const QList<Frame> closes = framesOf(0x8);
        return closes.isEmpty() ? QByteArray() : closes.first().payload.mid(2);
    }

    bool isClientConnected() const { return m_client.state() != QAbstractSocket::UnconnectedState; }
    bool hasWorkerGone() const { return m_hasWorkerGone; }
    // What waits unsent in the server's socket.
    qint64 serverUnsentBytes() const { return m_hasWorkerGone ? 0 : m_socket->bytesToWrite(); }
    const QList<Frame>& frames() const { return m_frames; }

private:
    tcp_test::TestServer m_server { true };
    QWebSocketServer m_webSockets { QStringLiteral("test"), QWebSocketServer::NonSecureMode };
    QSslSocket m_client;
    QTcpSocket* m_socket = nullptr;
    std::shared_ptr<EventsChannelLedger> m_ledger = std::make_shared<EventsChannelLedger>();
    EventsChannelWorker* m_worker = nullptr;
    bool m_hasWorkerGone = false;
    bool m_isPaused = false;
    bool m_isUpgraded = false;
    QByteArray m_input;
    QList<Frame> m_frames;
};

// Moves the clock on and lets the timers due by then fire.
void advance(Channel& channel, qint64 msec)
{
    FrozenGreenClock::advance(msec);
    EXPECT_TRUE(tcp_test::waitForGreenTick());
    channel.take();
}

constexpr quint8 kClose = 0x8;
constexpr quint8 kPing = 0x9;
constexpr quint8 kPong = 0xA;
constexpr quint8 kText = 0x1;

} // namespace

// A frame that breaks the protocol or the size bound is answered with a close frame that says
// why; once the client answers it, the server ends the connection.
TEST(EventsChannelWorkerTest, WhatTheChannelDoesNotTakeIsAnsweredWithACloseFrame)
{
    FrozenGreenClock clock;
    const struct {
        const char* name;
        QByteArray frame;
        int code;
        QByteArray reason;
        // The client is still inside a frame when the close comes, and cannot send its own.
        bool isInsideAFrame = false;
    } cases[] = {
        { "a text frame past the bound, never finished", clientFrame(0x01, QByteArray(5000, 'x')).left(100), 1009,
            "Frame too large", true },
        { "a message whose fragments pass the bound",
            clientFrame(0x01, QByteArray(4000, 'x')) + clientFrame(0x00, QByteArray(96, 'x'))
                + clientFrame(0x80, QByteArray(1, 'x')),
            1009, "Message too large" },
        { "an unmasked text frame", clientFrame(0x81, "hello", false), 1002, "unmasked frame" },
        { "a continuation without a message", clientFrame(0x80, "lo"), 1002, "continuation frame without a message" },
        { "a new message inside a fragmented one", clientFrame(0x01, "hel") + clientFrame(0x81, "hello"), 1002,
            "new message inside a fragmented one" },
        { "a ping of 126 bytes", clientFrame(0x89, QByteArray(126, 'p')), 1002, "control frame over 125 bytes" },
        { "an unmasked ping", clientFrame(0x89, "p", false), 1002, "unmasked frame" },
        { "a reserved bit", clientFrame(0xC9, "p"), 1002, "reserved bits set" },
        { "a reserved opcode", clientFrame(0x83, "p"), 1002, "unknown opcode" },
        { "a fragmented ping", clientFrame(0x09, "p"), 1002, "fragmented control frame" },
        { "a close of one byte", clientFrame(0x88, "\x03"), 1002, "close frame of one byte" },
        { "a close with code 1005", clientFrame(0x88, QByteArray("\x03\xed", 2)), 1002, "invalid close code" },
        { "a close whose reason is not UTF-8", clientFrame(0x88, QByteArray("\x03\xe8\xff\xfe", 4)), 1007,
            "invalid UTF-8 in the close reason" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel;
        ASSERT_TRUE(channel.isOpen());
        channel.send(c.frame);
        ASSERT_TRUE(channel.waitFor([&] { return channel.closeCode() != -1; }));
        EXPECT_EQ(channel.closeCode(), c.code);
        EXPECT_EQ(channel.closeReason(), c.reason);
        // The client's own close ends it; one still inside its frame cannot send it, and the
        // server lets the connection go after its close's time.
        channel.send(clientFrame(0x88, QByteArray("\x03\xe8", 2)));
        if (c.isInsideAFrame) {
            runFor(200);
            EXPECT_FALSE(channel.hasWorkerGone());
            advance(channel, EventsChannelWorker::kCloseTimeoutMs);
        }
        EXPECT_TRUE(channel.waitFor([&] { return channel.hasWorkerGone() && !channel.isClientConnected(); }));
    }
}

// A client's close is answered with its own code and reason, and the server ends the connection;
// a client that floods the channel after the server's close is dropped without it.
TEST(EventsChannelWorkerTest, AClientsCloseIsAnsweredAndTheConnectionEnded)
{
    FrozenGreenClock clock;
    {
        Channel channel;
        ASSERT_TRUE(channel.isOpen());
        channel.send(clientFrame(0x88, QByteArray("\x03\xe9", 2) + "going"));
        ASSERT_TRUE(channel.waitFor([&] { return channel.hasWorkerGone() && !channel.isClientConnected(); }));
        EXPECT_EQ(channel.closeCode(), 1001);
        EXPECT_EQ(channel.closeReason(), "going");
    }
    {
        Channel channel;
        ASSERT_TRUE(channel.isOpen());
        channel.endSession();
        ASSERT_TRUE(channel.waitFor([&] { return channel.closeCode() == 1000; }));
        // Messages after the close are passed over, but not without end.
        QByteArray flood;
        for (int i = 0; i < 20000; ++i) {
            flood += clientFrame(0x81, "0123456789abcdef");
        }
        channel.send(flood);
        for (int i = 0; i < 100 && !channel.hasWorkerGone(); ++i) {
            advance(channel, 1000);
        }
        EXPECT_TRUE(channel.waitFor([&] { return channel.hasWorkerGone() && !channel.isClientConnected(); }));
    }
}

// The channel is one-way: the client's messages, whole or in fragments with pings between them,
// are passed over, every ping is answered in its turn, and the events keep coming.
TEST(EventsChannelWorkerTest, TheClientsMessagesArePassedOverAndTheChannelGoesOn)
{
    FrozenGreenClock clock;
    Channel channel;
    ASSERT_TRUE(channel.isOpen());
    channel.send(clientFrame(0x81, "hello") + clientFrame(0x89, "1") + clientFrame(0x81, "{\"type\":\"ping\"}")
        + clientFrame(0x82, QByteArray("\x01\x02\x03\x04", 4)) + clientFrame(0x89, "2"));
    // A text message in three fragments, pings between them, and an empty binary one after it.
    channel.send(clientFrame(0x01, "hel") + clientFrame(0x89, "3") + clientFrame(0x00, "l")
        + clientFrame(0x8A, QByteArray()) + clientFrame(0x89, "4") + clientFrame(0x80, "lo") + clientFrame(0x82, {}));
    // A frame of the largest size: more than the server reads at once.
    channel.send(
        clientFrame(0x82, QByteArray(int(EventsChannelWorker::kMaxIncomingFrameBytes), 'b')) + clientFrame(0x89, "5"));
    ASSERT_TRUE(channel.waitFor([&] { return channel.framesOf(kPong).size() == 5; }));
    QList<QByteArray> pongs;
    for (const Frame& pong : channel.framesOf(kPong)) {
        pongs.append(pong.payload);
    }
    EXPECT_EQ(pongs, QList<QByteArray>({ "1", "2", "3", "4", "5" }));
    channel.deliver("an event", 1);
    ASSERT_TRUE(channel.waitFor([&] { return !channel.framesOf(kText).isEmpty(); }));
    EXPECT_EQ(channel.framesOf(kText).first().payload, "an event");
    EXPECT_EQ(channel.closeCode(), -1);
    EXPECT_FALSE(channel.hasWorkerGone());
    // A close may come between the fragments of a message too, and ends the channel as any close.
    channel.send(clientFrame(0x01, "unfini") + clientFrame(0x88, QByteArray("\x03\xe8", 2) + "bye"));
    ASSERT_TRUE(channel.waitFor([&] { return channel.hasWorkerGone() && !channel.isClientConnected(); }));
    EXPECT_EQ(channel.closeCode(), 1000);
    EXPECT_EQ(channel.closeReason(), "bye");
}

// A message may still be coming when the server's close goes out: its rest is passed over, and
// the client's close behind it completes the closing handshake.
TEST(EventsChannelWorkerTest, TheRestOfAMessageIsPassedOverToTheClientsClose)
{
    FrozenGreenClock clock;
    Channel channel;
    ASSERT_TRUE(channel.isOpen());
    // 999 zero bytes under a zero mask: the rest, read from the wrong place, would pass for
    // empty frames and swallow what follows.
    const QByteArray message = QByteArray("\x81\xfe\x03\xe7", 4) + QByteArray(4, '\0') + QByteArray(999, '\0');
    channel.send(message.left(100));
    ASSERT_TRUE(channel.waitUntilRead());
    channel.send(message.mid(100, 400));
    ASSERT_TRUE(channel.waitUntilRead());
    channel.send(message.mid(500) + clientFrame(0x89, "after"));
    ASSERT_TRUE(channel.waitFor([&] { return !channel.framesOf(kPong).isEmpty(); }));
    EXPECT_EQ(channel.framesOf(kPong).first().payload, "after");

    channel.send(message.left(100));
    ASSERT_TRUE(channel.waitUntilRead());
    channel.endSession();
    ASSERT_TRUE(channel.waitFor([&] { return channel.closeCode() != -1; }));
    EXPECT_EQ(channel.closeCode(), 1000);
    channel.send(message.mid(100) + clientFrame(0x88, QByteArray("\x03\xeb", 2)));
    // The clock stands: only the client's close, not the time-out, ends it.
    EXPECT_TRUE(channel.waitFor([&] { return channel.hasWorkerGone() && !channel.isClientConnected(); }));
}

// The client's frames, messages and control frames alike, are taken at a bounded rate: a burst,
// then so many a second of the clock; a flood waits in the kernel meanwhile, and every ping taken
// is answered, in order.
TEST(EventsChannelWorkerTest, TheClientsFramesAreTakenAtABoundedRate)
{
    FrozenGreenClock clock;
    Channel channel;
    ASSERT_TRUE(channel.isOpen());
    // A message, then a ping, each time: half the frames taken are pings.
    constexpr int kPings = 1000;
    QByteArray flood;
    for (int i = 0; i < kPings; ++i) {
        flood += clientFrame(0x81, "0123456789abcdef") + clientFrame(0x89, QByteArray::number(i));
    }
    channel.send(flood);
    const int burst = EventsChannelWorker::kClientFrameBurst / 2;
    ASSERT_TRUE(channel.waitFor([&] { return channel.framesOf(kPong).size() >= burst; }));
    // The clock stands: nothing more is taken, however long the thread runs.
    runFor(500);
    channel.take();
    EXPECT_EQ(channel.framesOf(kPong).size(), burst);
    advance(channel, 1000);
    const int perSecond = EventsChannelWorker::kClientFramesPerSecond / 2;
    ASSERT_TRUE(channel.waitFor([&] { return channel.framesOf(kPong).size() >= burst + perSecond; }));
    runFor(500);
    channel.take();
    EXPECT_EQ(channel.framesOf(kPong).size(), burst + perSecond);
    const QList<Frame> pongs = channel.framesOf(kPong);
    for (qsizetype i = 0; i < pongs.size(); ++i) {
        EXPECT_EQ(pongs.at(i).payload, QByteArray::number(i));
    }
    EXPECT_EQ(channel.closeCode(), -1);
}

// A client that pings without taking its output costs the server one pong at most: the pings read
// while it waits are answered by one pong for the latest, the channel is not read further until
// its socket drains, and the last ping is answered in the end.
TEST(EventsChannelWorkerTest, PingsOfAClientThatTakesNothingCostOnePong)
{
    FrozenGreenClock clock;
    Channel channel;
    ASSERT_TRUE(channel.isOpen());
    channel.pauseReading();
    // Events until the kernels hold all they take and the rest waits in the server's socket.
    const QByteArray text(16 * 1024, 'e');
    int events = 0;
    while (channel.serverUnsentBytes() == 0 && events < 4096) {
        channel.deliver(text, 16);
        events += 16;
        runFor(20);
    }
    ASSERT_GT(channel.serverUnsentBytes(), 0);
    const qint64 unsent = channel.serverUnsentBytes();
    constexpr int kPings = 500;
    QByteArray pings;
    for (int i = 0; i < kPings; ++i) {
        pings += clientFrame(0x89, QByteArray::number(i).rightJustified(125, '.'));
    }
    channel.send(pings);
    for (int i = 0; i < 40; ++i) {
        advance(channel, 1000);
    }
    // At most one pong beside what waited.
    EXPECT_LE(channel.serverUnsentBytes(), unsent + 127);

    channel.resumeReading();
    const QByteArray last = QByteArray::number(kPings - 1).rightJustified(125, '.');
    ASSERT_TRUE(channel.waitFor(
        [&] {
            FrozenGreenClock::advance(1000);
            const QList<Frame> pongs = channel.framesOf(kPong);
            return !pongs.isEmpty() && pongs.last().payload == last;
        },
        120000));
    EXPECT_EQ(channel.framesOf(kText).size(), events);
    EXPECT_LT(channel.framesOf(kPong).size(), kPings);
    EXPECT_EQ(channel.closeCode(), -1);
}

// The server pings a channel it has heard nothing from; the answer is due 30 s after the client
// took the ping, whatever is sent after it, and a channel that does not answer is closed with a
// close frame that says why.
TEST(EventsChannelWorkerTest, AChannelThatAnswersNoPingIsClosedThirtySecondsAfterItTookThePing)
{
    FrozenGreenClock clock;
    Channel channel;
    ASSERT_TRUE(channel.isOpen());
    const int interval = EventsChannelWorker::kPingIntervalMsec;
    advance(channel, interval - 1000);
    EXPECT_TRUE(channel.framesOf(kPing).isEmpty());
    advance(channel, 1000);
    ASSERT_TRUE(channel.waitFor([&] { return channel.framesOf(kPing).size() == 1; }));
    // Taken at once; events keep coming behind it, and the client takes them all.
    for (int second = 0; second < interval / 1000 - 2; ++second) {
        channel.deliver(QByteArray(1000, 'e'), 4);
        advance(channel, 1000);
    }
    EXPECT_EQ(channel.closeCode(), -1);
    for (int i = 0; i < 5 && channel.closeCode() == -1; ++i) {
        advance(channel, 1000);
    }
    ASSERT_TRUE(channel.waitFor([&] { return channel.closeCode() != -1; }));
    EXPECT_EQ(channel.closeCode(), 1008);
    EXPECT_EQ(channel.closeReason(), "No answer to a ping for 30 s");

    // One that answers stays, ping after ping.
    Channel answering;
    ASSERT_TRUE(answering.isOpen());
    for (int ping = 1; ping <= 3; ++ping) {
        for (int second = 0; second < interval / 1000 + 2; ++second) {
            advance(answering, 1000);
        }
        ASSERT_TRUE(answering.waitFor([&] { return answering.framesOf(kPing).size() == ping; }));
        answering.send(clientFrame(0x8A, QByteArray()));
        runFor(100);
    }
    advance(answering, interval);
    answering.take();
    EXPECT_EQ(answering.closeCode(), -1);
    EXPECT_FALSE(answering.hasWorkerGone());
}

// A client that takes nothing is closed once none of its waiting bytes was acknowledged for the
// stall time: the close frame goes behind what waits, and the connection is dropped soon after.
TEST(EventsChannelWorkerTest, AClientThatTakesNothingIsClosedAfterTheStallTime)
{
    FrozenGreenClock clock;
    Channel channel;
    ASSERT_TRUE(channel.isOpen());
    channel.pauseReading();
    channel.deliver(QByteArray(64 * 1024, 'e'), 64);
    runFor(200);
    const int stall = EventsChannelWorker::kStallTimeoutMsec;
    for (int elapsed = 0; elapsed < stall - 5000; elapsed += 1000) {
        advance(channel, 1000);
    }
    EXPECT_FALSE(channel.hasWorkerGone());
    for (int i = 0; i < 30 && !channel.hasWorkerGone(); ++i) {
        advance(channel, 1000);
    }
    EXPECT_TRUE(channel.hasWorkerGone());
    // What the kernels held comes, the close frame not: it waited in the socket that was dropped.
    channel.resumeReading();
    EXPECT_TRUE(channel.waitFor([&] { return !channel.isClientConnected(); }));
}

// Every end of a channel that the server makes is told in a close frame and logged; one that no
// close frame can tell (the connection failed under it) is logged with why; a client that merely
// leaves is not the server's doing and is not logged.
TEST(EventsChannelWorkerTest, EveryEndOfTheServersIsToldOrLogged)
{
    FrozenGreenClock clock;
    const struct {
        const char* name;
        void (Channel::*end)();
        int code;
        QByteArray reason;
        QString logged;
        QtMsgType level = QtWarningMsg;
    } cases[] = {
        // A logout or an expiry is no fault.
        { "the session ends", &Channel::endSession, 1000, QByteArray(),
            QStringLiteral("An events channel's session has ended; closing the connection."), QtInfoMsg },
        { "the server fails", &Channel::failServer, 1011, "The server could not make the channel's events",
            QStringLiteral("The server could not make an events channel's events; closing the connection.") },
        { "the server shuts down", &Channel::shutDown, 1001, "Connection closed",
            QStringLiteral("An events channel ends with the server; closing the connection.") },
        { "the client's close is faulty", &Channel::sendFaultyClose, 1002, "invalid close code",
            QStringLiteral("An events channel's client broke the WebSocket protocol (invalid close code); closing the "
                           "connection.") },
        { "the connection is reset", &Channel::reset, -1, QByteArray(),
            QStringLiteral("An events channel's connection failed (TLS read failed: Connection reset by peer); it "
                           "ended without a close frame.") },
        { "the client leaves", &Channel::leave, -1, QByteArray(), QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Channel channel;
        ASSERT_TRUE(channel.isOpen());
        (channel.*c.end)();
        if (c.code != -1) {
            ASSERT_TRUE(channel.waitFor([&] { return channel.closeCode() != -1; }));
            EXPECT_EQ(channel.closeReason(), c.reason);
            channel.send(clientFrame(0x88, QByteArray("\x03\xe8", 2)));
        }
        ASSERT_TRUE(channel.waitFor([&] { return channel.hasWorkerGone(); }));
        EXPECT_EQ(channel.closeCode(), c.code);
        const auto noWarning = [&] {
            const QStringList warnings = log.texts(QtWarningMsg);
            EXPECT_TRUE(warnings.filter(QStringLiteral("events channel")).isEmpty())
                << warnings.join('\n').toStdString();
        };
        if (c.logged.isEmpty()) {
            noWarning();
            continue;
        }
        // A line held back by its rate comes at the end of its interval, with the count of the others.
        const bool isLogged = channel.waitFor([&] {
            const QStringList lines = log.texts(c.level);
            return std::any_of(
                lines.cbegin(), lines.cend(), [&](const QString& line) { return line.startsWith(c.logged); });
        });
        EXPECT_TRUE(isLogged) << log.texts().join('\n').toStdString();
        if (c.level != QtWarningMsg) {
            noWarning();
        }
    }
}
