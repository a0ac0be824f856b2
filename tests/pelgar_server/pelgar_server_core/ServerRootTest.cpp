// The server root over real sockets on 127.0.0.1: listening, sniffing, certificates, and the
// road of client messages to a test processor on this thread.
#include "ServerTestFixture.h"

#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorage.h"
#include "GreenTimerContext.h"
#include "HttpRequestSniffer.h"
#include "LogCapture.h"
#include "OpenSslCertificateHolder.h"
#include "PingRequest.h"
#include "ServerSslOptions.h"
#include "SslCertificateManager.h"
#include "TcpConnectionPool.h"
#include "TcpSocketReceiver.h"
#include "TestPrinters.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TlsSocket.h"
#include "UdpDatagramProcessor.h"
#include "UdpDatagramProcessorImpl.h"
#include "UdpDatagramProcessorThread.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <poll.h>

namespace server_root_test {

using namespace server_test;
using client_server_protocol::NetworkMessage;

// An administrator's certificate with its key encrypted under a pass phrase.
struct AdministratorCertificate {
    QSslCertificate certificate;
    QSslKey key;
    ServerSslOptions options(const QString& passPhrase) const
    {
        // The key is always encrypted under "secret", whatever pass phrase goes into the options.
        // Any other phrase therefore gives options whose key cannot be opened, which the
        // certificate tests use.
        return ServerSslOptions(
            true, QString::fromUtf8(certificate.toPem()), QString::fromUtf8(key.toPem("secret")), passPhrase);
    }
};

// Each call generates a new pair, so two results never belong together. One test uses this to get
// a key that does not fit the stored certificate.
AdministratorCertificate administratorCertificate()
{
    OpenSslCertificateHolder holder;
    holder.generate(QSsl::Ec);
    AdministratorCertificate result;
    holder.toQt(&result.certificate, &result.key);
    return result;
}

// Starts the server root without listening and records every message its connection pool passes
// on. The messages arrive on the test's thread, so a test has to run the event loop, usually
// through runUntil(), before it looks at them.
class ServerRootTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        startServer();
        // The connection is made to the pool of this server object. A test that stops the server
        // and starts another gets no messages recorded unless it connects again.
        QObject::connect(m_server->tcpConnectionPool(), &TcpConnectionPool::networkMessage, m_server.get(),
            [this](const NetworkMessage& message, TcpConnection* connection) {
                received.append(message.toString());
                senders.append(connection);
            });
    }

    quint16 udpPort()
    {
        quint16 port = 0;
        // The socket belongs to the processor's thread, so its port is read there. The call blocks
        // until that is done, which keeps the reference to the local variable valid.
        m_server->udpDatagramProcessor()->processorThread()->runBlocking(
            [&port](udp_datagram_processor_impl::UdpDatagramProcessorImpl* impl) { port = impl->localPort(); });
        return port;
    }

    // Sends the bytes on the client and takes the socket the server hands to the web API for
    // them; null when none comes.
    std::unique_ptr<QTcpSocket> handedToTheWebApi(tcp_test::TestClient& client, const QByteArray& bytes)
    {
        QTcpSocket* handedOver = nullptr;
        // Connected before anything is sent, so that the handover cannot be missed.
        const QMetaObject::Connection connection = QObject::connect(m_server.get(), &PelgarServer::httpRequest,
            m_server.get(), [&handedOver](QTcpSocket* socket) { handedOver = socket; });
        client.send(bytes);
        // The result is not checked here: if the wait runs out, the pointer is still null and the
        // caller sees that.
        runUntil([&handedOver] { return handedOver != nullptr; });
        // The slot writes to a local variable of this function, so it must be gone before the
        // function returns.
        QObject::disconnect(connection);
        // The caller owns the socket from here, and it is deleted at the end of the test.
        return std::unique_ptr<QTcpSocket>(handedOver);
    }

    // Grows together with senders: the message at one index came from the connection at the same
    // index there.
    QStringList received;
    // Only compared, never followed, so an entry may outlive its connection.
    QList<TcpConnection*> senders;
};

TEST_F(ServerRootTest, ListensOnlyWhenAskedAndKeepsItsPortAcrossCertificateChanges)
{
    // Starting the server alone opens no port; that takes restartTcpUdpListeners().
    EXPECT_TRUE(m_server->listenHostPort().isNull());
    m_server->restartTcpUdpListeners();
    const HostPort first = m_server->listenHostPort();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.host(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(first.port(), 0);
    // TCP and UDP share one port number, so a client needs to know only one.
    EXPECT_EQ(udpPort(), first.port());

    const AdministratorCertificate administrator = administratorCertificate();
    QSignalSpy changed(m_server->sslCertificateManager(), &SslCertificateManager::changed);
    m_engine->serverPropertyEngine()->setServerSslOptions(administrator.options(QStringLiteral("secret")));
    EXPECT_EQ(changed.count(), 1);
    // A new certificate must not move the listeners, or clients that know the old port would lose
    // the server. The comparison covers host and port.
    EXPECT_EQ(m_server->listenHostPort(), first);
    EXPECT_EQ(udpPort(), first.port());

    tcp_test::TestClient client(true, first.port());
    ASSERT_TRUE(client.isConnected());
    // Seen from a client that connects after the change, which proves that the listener serves the
    // new certificate and not only that the manager holds it.
    EXPECT_EQ(client.socket().peerCertificate(), administrator.certificate);
}

// The process is not ended here: the application ends it in order.
TEST_F(ServerRootTest, APortThatIsTakenLeavesNoListenerAndSaysSo)
{
    QTcpServer occupant;
    // Port 0 lets the system choose a free port, which is then taken for as long as the occupant
    // listens.
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = occupant.serverPort();
    // The port is part of the configuration given at the start, so the server made by SetUp() has
    // to be replaced by one that asks for the taken port.
    stopServer();
    startServer(PelgarServerConfig(
        HostPort(QStringLiteral("127.0.0.1"), taken), false, testConfig().attachmentsDir(), 1800, 86400));
    LogCapture log;
    EXPECT_FALSE(m_server->restartTcpUdpListeners());
    EXPECT_TRUE(m_server->listenHostPort().isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(taken)));

    occupant.close();
    // The failure is not final: the same server object listens as soon as the port is free,
    // without a new start.
    EXPECT_TRUE(m_server->restartTcpUdpListeners());
    EXPECT_EQ(m_server->listenHostPort().port(), taken);
}

TEST_F(ServerRootTest, MessagesOfAllClientsReachTheProcessorInOrder)
{
    m_server->restartTcpUdpListeners();
    tcp_test::TestClient first(true, m_server->listenHostPort().port());
    tcp_test::TestClient second(true, m_server->listenHostPort().port());
    ASSERT_TRUE(first.isConnected());
    ASSERT_TRUE(second.isConnected());
    first.sendMessage(tcp_test::ping(1));
    // Each message is awaited before the next is sent. Two connections have no order between them,
    // so sending all three at once would make the expected list a matter of luck.
    ASSERT_TRUE(runUntil([this] { return received.size() == 1; }));
    second.sendMessage(tcp_test::ping(2));
    ASSERT_TRUE(runUntil([this] { return received.size() == 2; }));
    first.sendMessage(tcp_test::ping(3));
    ASSERT_TRUE(runUntil([this] { return received.size() == 3; }));
    EXPECT_EQ(received,
        (QStringList { tcp_test::ping(1).toString(), tcp_test::ping(2).toString(), tcp_test::ping(3).toString() }));
    // The first and third message came from the same client, so they must name the same
    // connection, and the second another one.
    EXPECT_EQ(senders[0], senders[2]);
    EXPECT_NE(senders[0], senders[1]);
    EXPECT_EQ(m_server->tcpConnectionPool()->connectionCount(), 2);
}

TEST_F(ServerRootTest, AnHttpRequestOverTlsGoesToTheWebApiUnread)
{
    m_server->restartTcpUdpListeners();
    tcp_test::TestClient client(true, m_server->listenHostPort().port());
    ASSERT_TRUE(client.isConnected());
    const QByteArray request = "GET /api/v1/events HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::unique_ptr<QTcpSocket> socket = handedToTheWebApi(client, request);
    ASSERT_NE(socket, nullptr);
    // The handover may come before the whole request has been decrypted, so the bytes are awaited
    // before they are read.
    ASSERT_TRUE(runUntil([&] { return socket->bytesAvailable() >= request.size(); }));
    // The web API finds the request whole from its first byte, so judging the first bytes must not
    // take them out of the socket.
    EXPECT_EQ(socket->readAll(), request);
    // A socket that goes to the web API never becomes a connection of the framed protocol.
    EXPECT_EQ(m_server->tcpConnectionPool()->connectionCount(), 0);
}

// From its accept until the web API sets a limit of its own, a socket takes only a little from
// the kernel ahead of its readers: what a client streams before anybody has judged its request
// waits there, not in the server.
TEST_F(ServerRootTest, ASocketOnItsWayToTheWebApiTakesLittleAheadOfItsReaders)
{
    // 16 KiB is the most plain text that one TLS record carries. A socket can exceed its limit by
    // up to a record, because a record is decrypted as a whole.
    constexpr qint64 kRecord = 16 * 1024;
    m_server->restartTcpUdpListeners();
    tcp_test::TestClient client(true, m_server->listenHostPort().port());
    ASSERT_TRUE(client.isConnected());
    // The head announces 1 GiB and 1 MiB of it is sent, so the request is still unfinished when
    // its socket is handed over.
    const std::unique_ptr<QTcpSocket> socket = handedToTheWebApi(
        client, "POST /api/v1/login HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n" + QByteArray(1 << 20, 'x'));
    ASSERT_NE(socket, nullptr);
    // Records beyond the limit have reached the server's kernel: a socket without one would have
    // taken them in by the time the events are done.
    ASSERT_TRUE(client.waitForBytesOnTheWire(TcpSocketReceiver::kReadBufferBytes + 3 * kRecord));
    // Gives the socket its chance to read all it is willing to take, as the check below would
    // otherwise pass merely because nothing had been read yet.
    QCoreApplication::processEvents();
    // One record above the limit is allowed, while three above it are on the wire. The two records
    // between keep a limited socket apart from one that reads everything.
    EXPECT_LT(socket->bytesAvailable(), TcpSocketReceiver::kReadBufferBytes + kRecord);
}

TEST_F(ServerRootTest, AnHttpRequestNobodyTakesIsClosed)
{
    m_server->restartTcpUdpListeners();
    tcp_test::TestClient client(true, m_server->listenHostPort().port());
    ASSERT_TRUE(client.isConnected());
    // Nothing is connected to httpRequest in this test, so the server has nobody to give the
    // socket to and must close it itself.
    client.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client.waitForDisconnected());
    EXPECT_EQ(m_server->tcpConnectionPool()->connectionCount(), 0);
}

TEST(HttpRequestSnifferTest, RequestLinesOfAnyMethodGoToTheWebApi)
{
    using V = FirstBytesVerdict;
    // The verdict needs enough bytes: "GET" may still become a request and stays undecided, while
    // eight letters without a space, as in "PROPFIND", already count as a method. "ROVOVOZ:" is
    // framed, but without its colon it is undecided. Line breaks before a request line are
    // skipped, a leading space is not. The rows with a zero byte give their length, because a
    // QByteArray made from a plain literal ends at the first zero.
    const QList<QPair<QByteArray, V>> cases {
        { "GET / HT", V::Http },
        { "HEAD / H", V::Http },
        { "POST /ap", V::Http },
        { "PUT /api", V::Http },
        { "DELETE /", V::Http },
        { "CONNECT ", V::Http },
        { "OPTIONS ", V::Http },
        { "TRACE / ", V::Http },
        { "PATCH /a", V::Http },
        { "get / HT", V::Http },
        { "G ET / H", V::Http },
        { "BREW / H", V::Http },
        { "PROPFIND", V::Http },
        { "GET", V::Undecided },
        { "GE", V::Undecided },
        { "", V::Undecided },
        { "ROVOVOZ:", V::Framed },
        { "ROVOVOZ", V::Undecided },
        { " GET / H", V::Framed },
        { "GET\t/ HT", V::Http },
        { "\r\nGET / HT", V::Http },
        { "\r\n\r\nPOST /a", V::Http },
        { "\r\nGET", V::Undecided },
        { "\r\n", V::Undecided },
        { "\r\nROVOVOZ:", V::Framed },
        { QByteArray("\r\n\x00", 3), V::Framed },
        { QByteArray("\x00\x01", 2), V::Framed },
        { "\x16\x03\x01", V::Framed },
    };
    for (const auto& [bytes, verdict] : cases) {
        // The bytes are printed with a failure, since all rows share this one check.
        EXPECT_EQ(judgeFirstBytes(bytes), verdict) << bytes.toStdString();
    }
}

// Sniffing of plain sockets handed straight to a receiver.
// The file store exists from the server's start, before anybody asks for it, so that no
// deletion of an attachment leaves its file behind.
TEST_F(ServerTest, AnAttachmentDeletedByTheEngineLosesItsFileThoughNobodyAskedForTheStore)
{
    // The attachment needs its surroundings first: user 1, room 2 with that user in it, and
    // message 10 in the room, to which attachment 20 belongs.
    addUser(1);
    addRoom(2, { 1 });
    m_engine->textMessageEngine()->createTextMessage(TextMessage(10, 1, 2, 0, TextMessageType::Regular,
        TextMarkupType::TextPlain, QStringLiteral("text"), TextMessageProperties(), 3000, 3000));
    m_engine->attachmentEngine()->createAttachment(
        Attachment(20, 10, 2, AttachmentState::ReadyForDownloadFromServerToClient, QStringLiteral("file.bin"), 7,
            QByteArray(20, '\x01'), AttachmentProperties(), 3000, 3000));
    // Stored first: a whole file goes into place once its attachment's record is committed.
    endTurn();
    const PelgarServerConfig config = testConfig();
    QString path;
    {
        // Stands in for the server of an earlier run. The store is its child and goes with it at
        // the end of the block, while the file stays on the disk.
        QObject earlierServer;
        AttachmentFileStorage* store
            = createAttachmentFileStorage(m_engine.get(), config.attachmentsDir(), &earlierServer);
        ASSERT_TRUE(store->writeAttachmentFile(20, "content"));
        path = store->attachmentFilePathName(20);
    }
    // Without this check the test would also pass if the file had never been written.
    ASSERT_TRUE(QFileInfo::exists(path));

    // The same configuration gives the same attachments directory, so the new server's store is
    // responsible for the file left there.
    startServer(config);
    m_engine->attachmentEngine()->deleteAttachment(20);
    // The file goes once the deletion of its record has committed.
    endTurn();
    EXPECT_FALSE(QFileInfo::exists(path));
    // Asked only after the file has been checked. An earlier call would be somebody asking for the
    // store, and the test would no longer prove that it exists without that.
    EXPECT_NE(AttachmentFileStorage::instance(m_server.get()), nullptr);
    EXPECT_NE(m_server->healthProbe(), nullptr);
}

// Accepts plain sockets from a test server of its own instead of the listener of the server root.
// Each test then puts a TcpSocketReceiver on the accepted socket itself, and so decides what has
// arrived, and how far the clock has gone, before the sniffing begins.
class SniffingTest : public ServerRootTest {
protected:
    // The two ends of one connection: the client is owned here, the accepted socket is not.
    struct Accepted {
        std::unique_ptr<tcp_test::TestClient> client;
        // Once a receiver has the socket, this pointer can outlive it, because the receiver's side
        // may close and delete it.
        QTcpSocket* socket = nullptr;
    };
    Accepted accept()
    {
        // The source is made at the first call and kept, so further clients of the same test come
        // in through the same port.
        if (!m_plainSource) {
            m_plainSource = std::make_unique<tcp_test::TestServer>(false);
        }
        Accepted accepted;
        accepted.client = std::make_unique<tcp_test::TestClient>(false, m_plainSource->port());
        accepted.socket = m_plainSource->takeAccepted();
        return accepted;
    }

    void SetUp() override
    {
        ServerRootTest::SetUp();
        // Makes the test the taker of every handed over socket; without a taker the server would
        // close them.
        QObject::connect(m_server.get(), &PelgarServer::httpRequest, m_server.get(),
            [this](QTcpSocket* socket) { httpSockets.emplace_back(socket); });
    }

    std::unique_ptr<tcp_test::TestServer> m_plainSource;
    // Owns the sockets, so clearing the list also deletes them.
    std::vector<std::unique_ptr<QTcpSocket>> httpSockets;
};

TEST_F(SniffingTest, FirstBytesDecideBetweenTheWebApiAndTheFramedProtocol)
{
    const QList<QPair<QByteArray, bool>> cases {
        { "OPTIONS * HTTP/1.1\r\n\r\n", true },
        { "PATCH /x HTTP/1.1\r\n\r\n", true },
        { "get / HTTP/1.1\r\n\r\n", true },
        { "FOO / HTTP/1.1\r\n\r\n", true },
        { tcp_test::frameOf(tcp_test::ping(7)), false },
    };
    // Keeps every client open until the end of the test, so that a client closing does not change
    // the connection count that later rows compare with.
    std::vector<Accepted> clients;
    for (const auto& [bytes, isHttp] : cases) {
        SCOPED_TRACE(bytes.left(8).toStdString());
        httpSockets.clear();
        // The reference holds only until the next emplace_back(), which may move the elements; it
        // is not used beyond its own round.
        Accepted& accepted = clients.emplace_back(accept());
        new TcpSocketReceiver(accepted.socket, m_server.get());
        // Taken before the bytes are sent, so that a connection made by them shows as an increase.
        const int connectionsBefore = m_server->tcpConnectionPool()->connectionCount();
        accepted.client->send(bytes);
        // Waits for either outcome, not just the expected one. A wrong decision then fails at the
        // comparison below and not by running out of time.
        ASSERT_TRUE(runUntil([&] {
            return !httpSockets.empty() || m_server->tcpConnectionPool()->connectionCount() > connectionsBefore;
        }));
        EXPECT_EQ(!httpSockets.empty(), isHttp);
        if (isHttp) {
            ASSERT_TRUE(runUntil([&] { return httpSockets.front()->bytesAvailable() >= bytes.size(); }));
            EXPECT_EQ(httpSockets.front()->readAll(), bytes);
        }
    }
    // The framed bytes were not only sorted correctly but also read as a message, so sniffing took
    // nothing from the frame.
    ASSERT_TRUE(runUntil([this] { return received.size() == 1; }));
    EXPECT_EQ(received.first(), tcp_test::ping(7).toString());
}

TEST_F(SniffingTest, AFirstSegmentOfOnlyTwoLettersWaitsForTheRest)
{
    Accepted accepted = accept();
    new TcpSocketReceiver(accepted.socket, m_server.get());
    accepted.client->send("GE");
    // The two letters must be in the socket's buffer before the rest is sent, or both parts could
    // arrive as one and nothing would have been left undecided.
    ASSERT_TRUE(runUntil([&] { return accepted.socket->bytesAvailable() == 2; }));
    accepted.client->send("T / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(runUntil([this] { return !httpSockets.empty(); }));
    EXPECT_EQ(m_server->tcpConnectionPool()->connectionCount(), 0);
}

TEST_F(SniffingTest, BytesThatCameBeforeTheReceiverAreFoundByThePoll)
{
    Accepted accepted = accept();
    accepted.client->send("GET / HTTP/1.1\r\n\r\n");
    // The bytes are read into the socket's buffer before the receiver exists, so it gets no signal
    // for them.
    ASSERT_TRUE(runUntil([&] { return accepted.socket->bytesAvailable() > 0; }));
    new TcpSocketReceiver(accepted.socket, m_server.get());
    // The green clock is frozen, so these 50 ms of real time do not bring the poll any closer. The
    // empty list afterwards shows that the bytes are not found without it.
    runFor(50);
    EXPECT_TRUE(httpSockets.empty());
    // Exactly one poll interval is enough for the receiver to look into the buffer by itself.
    tcp_test::FrozenGreenClock::advance(TcpSocketReceiver::kPollIntervalMs);
    ASSERT_TRUE(runUntil([this] { return !httpSockets.empty(); }));
}

TEST_F(SniffingTest, ASilentClientIsDisconnectedAfterTheDeadline)
{
    Accepted accepted = accept();
    LogCapture log;
    new TcpSocketReceiver(accepted.socket, m_server.get());
    // Stops 100 ms short of the deadline. Together with the advance below that makes exactly
    // kDeadlineMs, so the test pins the deadline from both sides.
    tcp_test::FrozenGreenClock::advance(TcpSocketReceiver::kDeadlineMs - 100);
    // Timers act on a tick and not on the advance itself. The tick has to pass before the client
    // can be said to have been left alone.
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    runFor(50);
    EXPECT_FALSE(accepted.client->isDisconnected);
    tcp_test::FrozenGreenClock::advance(100);
    EXPECT_TRUE(accepted.client->waitForDisconnected());
    EXPECT_EQ(m_server->tcpConnectionPool()->connectionCount(), 0);
    // A client that never sent a byte did nothing wrong: a browser opens spare connections.
    EXPECT_TRUE(log.texts().isEmpty()) << log.texts().join('\n').toStdString();
}

// At the deadline only a client that began and stalled is logged; one that sent nothing of its
// own (no byte at all, or a TLS handshake and nothing after it, as a browser's spare connection)
// is closed without a line.
TEST_F(SniffingTest, OnlyAClientThatBeganAndStalledIsLoggedAtTheDeadline)
{
    const QString noRequest
        = QStringLiteral("A client sent no request within 10 s of connecting; closing the connection.");
    const QString noHandshake = QStringLiteral(
        "A client did not complete its TLS handshake within 10 s of connecting; closing the connection.");
    // Each row chooses whether the server's and the client's side use TLS, what the client sends,
    // and the line expected in the log, where an empty text means none. A plain client at a TLS
    // server can send a broken handshake or no handshake at all.
    const struct {
        const char* name;
        bool isTlsServer;
        bool isTlsClient;
        QByteArray bytes;
        QString warning;
    } cases[] = {
        // The silent first: a line held back by the limiter of the others would come in their time.
        { "silent before its TLS handshake", true, false, QByteArray(), QString() },
        { "silent after its TLS handshake", true, true, QByteArray(), QString() },
        { "part of a request line", false, false, "GE", noRequest },
        { "part of a request line over TLS", true, true, "GE", noRequest },
        // A record header and the first bytes of a hello.
        { "part of its TLS handshake", true, false, QByteArray("\x16\x03\x01\x02\x00\x01", 6), noHandshake },
    };
    // Serves all TLS rows; the plain ones use accept().
    tcp_test::TestServer tlsSource(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each row, so a line written for one is not counted for the next.
        LogCapture log;
        Accepted accepted;
        if (c.isTlsServer) {
            accepted.client = std::make_unique<tcp_test::TestClient>(c.isTlsClient, tlsSource.port());
            accepted.socket = tlsSource.takeAccepted();
        } else {
            accepted = accept();
        }
        ASSERT_NE(accepted.socket, nullptr);
        ASSERT_TRUE(accepted.client->isConnected());
        new TcpSocketReceiver(accepted.socket, m_server.get());
        if (!c.bytes.isEmpty()) {
            accepted.client->send(c.bytes);
            // The server's side must have noticed the bytes before the clock moves. Otherwise the
            // client would count as silent and the expected line would not come.
            ASSERT_TRUE(runUntil([&] { return hasPeerSentAnything(accepted.socket); }));
        }
        // Reaches the deadline in one step; the steps after it are for the rows whose deadline
        // moves on.
        tcp_test::FrozenGreenClock::advance(TcpSocketReceiver::kDeadlineMs);
        // Bytes that wait unread move the deadline on, a poll interval at a time.
        ASSERT_TRUE(tcp_test::FrozenGreenClock::advanceUntil(
            TcpSocketReceiver::kPollIntervalMs, [&] { return accepted.client->isDisconnected; }));
        EXPECT_EQ(m_server->tcpConnectionPool()->connectionCount(), 0);
        if (c.warning.isEmpty()) {
            // Written before the socket closed, had it been.
            EXPECT_TRUE(log.texts().isEmpty()) << log.texts().join('\n').toStdString();
            continue;
        }
        // A line held back by its rate comes at the end of its interval, with the count of the others.
        EXPECT_TRUE(runUntil([&] {
            // Only the beginning of the line is compared, because a count may follow it. Exactly
            // one warning is expected, so a second one for the same client would fail as well.
            const QStringList warnings = log.texts(QtWarningMsg);
            return warnings.size() == 1 && warnings.first().startsWith(c.warning);
        })) << log.texts().join('\n').toStdString();
    }
}

// A request that came in time but waits unread at the deadline, this thread having been held, is
// read and judged before its client is: it is handed on, not closed.
TEST_F(SniffingTest, ARequestThatCameWhileTheThreadWasHeldIsJudgedBeforeTheDeadline)
{
    Accepted accepted = accept();
    LogCapture log;
    new TcpSocketReceiver(accepted.socket, m_server.get());
    // Leaves 100 ms until the deadline, which the test spends below without letting the event loop
    // run.
    tcp_test::FrozenGreenClock::advance(TcpSocketReceiver::kDeadlineMs - 100);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    // Held: the event loop does not run while the request reaches the kernel and the deadline
    // comes due.
    accepted.client->send("GET / HTTP/1.1\r\n\r\n");
    // Asks the system directly whether the socket is readable. Waiting with runUntil() would run
    // the event loop, and the socket would read the request before the deadline came due.
    pollfd readable { int(socketDescriptorOf(accepted.socket)), POLLIN, 0 };
    // A result of 1 means that the one descriptor is ready; 0 would mean that 20 seconds went by
    // without the request.
    ASSERT_EQ(::poll(&readable, 1, 20000), 1);
    tcp_test::FrozenGreenClock::advance(100);
    // The tick is called by hand, so the deadline's timer runs first, while the request is still
    // unread in the kernel.
    GreenTimerContext::forCurrentThread()->onTick();
    ASSERT_TRUE(runUntil([this] { return !httpSockets.empty(); }));
    EXPECT_FALSE(accepted.client->isDisconnected);
    EXPECT_TRUE(log.texts(QtWarningMsg).isEmpty()) << log.texts(QtWarningMsg).join('\n').toStdString();
}

TEST_F(SniffingTest, AClientThatLeavesBeforeSpeakingLeavesNothingBehind)
{
    Accepted accepted = accept();
    // Becomes null when the socket is deleted, whereas the plain pointer in accepted would dangle.
    QPointer<QTcpSocket> socket = accepted.socket;
    new TcpSocketReceiver(accepted.socket, m_server.get());
    accepted.client.reset();
    // Nothing in the test deletes the socket, so its end must come from the receiver's side once
    // the client has gone.
    EXPECT_TRUE(runUntil([&socket] { return socket.isNull(); }));
    EXPECT_EQ(m_server->tcpConnectionPool()->connectionCount(), 0);
}

// Does not start the server in its setup, because the tests first arrange the stored certificate
// that the server will find when it starts.
class SslCertificateManagerTest : public ServerTest {
protected:
    // Reads the engine's property at each call, so it shows what is stored now, before or after
    // the server has changed it.
    SelfSignedSslCertificateOptions storedSelfSigned()
    {
        return m_engine->serverPropertyEngine()->selfSignedSslCertificateOptions();
    }
};

TEST_F(SslCertificateManagerTest, TheSelfSignedCertificateIsMadeOnceAndReadBackAfterARestart)
{
    closeEngine();
    // The other tests of this fixture find a stored certificate even before a server starts.
    // Removing the database makes sure that this one begins without any.
    QFile::remove(m_databasePath);
    openEngine(false);
    // Must exist before the server starts, since the certificate is made, and the lines about it
    // written, during the start.
    LogCapture log;
    startServer();
    EXPECT_TRUE(log.texts().contains(QStringLiteral("A new self-signed SSL certificate created successfully.")));
    const SslCertificateAndKey made = m_server->sslCertificateManager()->sslCertificate();
    ASSERT_FALSE(made.isNull());
    // The certificate in use is also the stored one, which is what the second start depends on.
    EXPECT_EQ(storedSelfSigned().caCertificateInPem(), made.certificate().toPem());
    // The server goes before the engine it works on. The database file is kept this time, so the
    // next engine finds what this one stored.
    stopServer();
    closeEngine();

    openEngine(false);
    // Drops the lines of the first start; its creation of a certificate would otherwise fail the
    // check below.
    log.clear();
    startServer();
    EXPECT_FALSE(log.texts().contains(QStringLiteral("Creating a new self-signed SSL certificate...")));
    EXPECT_TRUE(log.texts().contains(
        QStringLiteral("The saved self-signed SSL certificate successfully read from local storage.")));
    // Compares the certificate together with its key, so clients meet the same identity after the
    // restart.
    EXPECT_EQ(m_server->sslCertificateManager()->sslCertificate(), made);
}

TEST_F(SslCertificateManagerTest, AdministratorOptionsSwitchTheCertificateWhenTheyLoad)
{
    startServer();
    SslCertificateManager* manager = m_server->sslCertificateManager();
    const SslCertificateAndKey selfSigned = manager->sslCertificate();
    const AdministratorCertificate administrator = administratorCertificate();
    QSignalSpy changed(manager, &SslCertificateManager::changed);
    LogCapture log;

    // The key does not open with this phrase. The options are refused, no change is signalled and
    // the certificate in use stays, so a typing mistake does not take the server's certificate
    // away.
    m_engine->serverPropertyEngine()->setServerSslOptions(administrator.options(QStringLiteral("wrong")));
    EXPECT_TRUE(
        log.texts(QtCriticalMsg).contains(QStringLiteral("Cannot create SSL certificate from ServerSslOptions")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(manager->sslCertificate(), selfSigned);

    m_engine->serverPropertyEngine()->setServerSslOptions(administrator.options(QStringLiteral("secret")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager->sslCertificate().certificate(), administrator.certificate);

    // Switching the options off brings back the very certificate from before and does not make a
    // new one. The spy counts from its creation, so 2 means one more signal than after the valid
    // options.
    m_engine->serverPropertyEngine()->setServerSslOptions(ServerSslOptions(false, QString(), QString(), QString()));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(manager->sslCertificate(), selfSigned);
}

TEST_F(SslCertificateManagerTest, ADamagedStoredCertificateIsReplaced)
{
    const SelfSignedSslCertificateOptions stored = storedSelfSigned();
    QByteArray damagedKey = stored.privateKeyInPem();
    // The middle of the text lies within the encoded key, and "#" is not a Base64 character, so
    // the key cannot be read although its first and last lines are intact.
    damagedKey[damagedKey.size() / 2] = '#';
    m_engine->serverPropertyEngine()->setSelfSignedSslCertificateOptions(
        SelfSignedSslCertificateOptions(stored.caCertificateInPem(), damagedKey));
    LogCapture log;
    startServer();
    EXPECT_TRUE(
        log.texts(QtCriticalMsg)
            .contains(QStringLiteral("Invalid self-signed SSL certificate from local storage. Creating new one.")));
    const SslCertificateAndKey made = m_server->sslCertificateManager()->sslCertificate();
    ASSERT_FALSE(made.isNull());
    // The certificate is replaced too and not just its damaged key, since the two are only usable
    // as a pair. The new one is stored, as the next line shows, so the following start can read it
    // back.
    EXPECT_NE(storedSelfSigned().caCertificateInPem(), stored.caCertificateInPem());
    EXPECT_EQ(storedSelfSigned().caCertificateInPem(), made.certificate().toPem());
}

TEST_F(SslCertificateManagerTest, AStoredKeyOfAnotherCertificateIsReplaced)
{
    const AdministratorCertificate other = administratorCertificate();
    // Unlike the damaged key, this one is readable and unencrypted. Only a check of key against
    // certificate can find that they do not belong together.
    m_engine->serverPropertyEngine()->setSelfSignedSslCertificateOptions(
        SelfSignedSslCertificateOptions(storedSelfSigned().caCertificateInPem(), other.key.toPem()));
    LogCapture log;
    startServer();
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid self-signed SSL certificate from local storage.")));
    EXPECT_FALSE(m_server->sslCertificateManager()->sslCertificate().isNull());
}

} // namespace server_root_test
