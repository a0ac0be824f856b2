#include "TcpListener.h"
#include "DescriptorReserve.h"
#include "HostPort.h"
#include "SslCertificateGenerator.h"
#include "SslSocketLogger.h"
#include "TlsSocket.h"

#include "EventLoopWait.h"
#include "LogCapture.h"
#include "OpenFilesHeadroom.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Collects what the listener hands out, as the server core would, noting the socket's state at emission.
struct Accepted {
    explicit Accepted(TcpListener* listener)
    {
        QObject::connect(listener, &TcpListener::newConnection, listener, [this](QTcpSocket* accepted) {
            socket.reset(accepted);
            bytesAvailableAtEmission = accepted->bytesAvailable();
        });
    }
    std::unique_ptr<QTcpSocket> socket;
    qint64 bytesAvailableAtEmission = -1;
};

// A listener with a certificate of our own generator, and what it hands out.
class TlsListenerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pair().isNull());
        listener = std::make_unique<TcpListener>(HostPort("127.0.0.1", 0), pair().certificate(), pair().key());
        accepted = std::make_unique<Accepted>(listener.get());
    }

    static const SslCertificateAndKey& pair()
    {
        static const SslCertificateAndKey generated = SslCertificateGenerator::createSelfSigned();
        return generated;
    }

    std::unique_ptr<TcpListener> listener;
    std::unique_ptr<Accepted> accepted;
};

TEST(TcpListenerTest, PlainListenerLogsTheChosenPortAndHandsOutPlainSockets)
{
    LogCapture log;
    TcpListener listener(HostPort("127.0.0.1", 0), QSslCertificate(), QSslKey());
    ASSERT_TRUE(listener.isListening());
    const QString port = QString::number(listener.serverPort());
    EXPECT_EQ(log.texts(QtDebugMsg), QStringList({ "Starting listening on 127.0.0.1:0..." }));
    // The line an operator, and whatever starts the server, waits for.
    EXPECT_EQ(log.texts(QtInfoMsg).filter("bound"),
        QStringList({ "Successfully bound to 127.0.0.1:" + port + ". Waiting for incoming connections." }));

    Accepted accepted(&listener);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(runUntil([&] { return accepted.socket != nullptr; }));
    EXPECT_EQ(qobject_cast<TlsSocket*>(accepted.socket.get()), nullptr);
    EXPECT_EQ(accepted.socket->parent(), nullptr);
    EXPECT_EQ(accepted.socket->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(accepted.socket->openMode(), QIODevice::ReadWrite);

    client.write("ping");
    ASSERT_TRUE(runUntil([&] { return accepted.socket->bytesAvailable() == 4; }));
    EXPECT_EQ(accepted.socket->readAll(), QByteArray("ping"));
}

TEST_F(TlsListenerTest, RoundTripWithAGeneratedCertificate)
{
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener->serverPort());
    ASSERT_TRUE(runUntil([&] { return accepted->socket != nullptr; }));
    auto* server = qobject_cast<TlsSocket*>(accepted->socket.get());
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->parent(), nullptr);
    // The handshake's bytes are never the receiver's.
    EXPECT_EQ(accepted->bytesAvailableAtEmission, 0);

    ASSERT_TRUE(runUntil([&] { return client.isEncrypted() && server->isEncrypted(); }))
        << client.errorString().toStdString();
    EXPECT_EQ(client.peerCertificate(), pair().certificate());

    client.write("ping");
    ASSERT_TRUE(runUntil([&] { return server->bytesAvailable() == 4; }));
    EXPECT_EQ(server->readAll(), QByteArray("ping"));
    server->write("pong");
    ASSERT_TRUE(runUntil([&] { return client.bytesAvailable() == 4; }));
    EXPECT_EQ(client.readAll(), QByteArray("pong"));
}

TEST_F(TlsListenerTest, SslSocketLoggerWritesTheSocketsTlsErrors)
{
    // A verifying client rejects the untrusted self-signed certificate; its own logger reports why.
    QSslSocket client;
    auto* logger = new SslSocketLogger(&client);
    EXPECT_EQ(logger->parent(), &client);
    LogCapture log;
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener->serverPort());
    ASSERT_TRUE(runUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    const QString selfSigned = QSslError(QSslError::SelfSignedCertificate).errorString();
    const QStringList lines = log.texts(QtDebugMsg);
    EXPECT_GE(lines.count('"' + selfSigned + '"'), 2) << lines.join('\n').toStdString();
}

// The owner decides how the process ends; the listener only says why it cannot listen.
TEST(TcpListenerTest, AnAddressThatCannotBeHadIsLoggedAndLeavesTheListenerIdle)
{
    QTcpServer occupier;
    ASSERT_TRUE(occupier.listen(QHostAddress::LocalHost, 0));
    const struct {
        HostPort address;
        const char* message;
    } cases[] = {
        { HostPort("127.0.0.1", occupier.serverPort()),
            "^Cannot listen on 127\\.0\\.0\\.1:[0-9]+\\. Error from QTcpServer: .+" },
        // Must not fall back to listening on every interface.
        { HostPort("localhost", 0), "^Cannot listen on localhost:0\\. The host is not an IP address\\.$" },
        { HostPort("[localhost]", 0), "^Cannot listen on \\[localhost\\]:0\\. The host is not an IP address\\.$" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toHostPortString().toStdString());
        for (const bool isProbe : { false, true }) {
            LogCapture log;
            if (isProbe) {
                EXPECT_FALSE(TcpListener::canListenOn(c.address));
            } else {
                TcpListener listener(c.address, QSslCertificate(), QSslKey());
                EXPECT_FALSE(listener.isListening());
            }
            const QStringList critical = log.texts(QtCriticalMsg);
            ASSERT_EQ(critical.size(), 1) << log.texts().join('\n').toStdString();
            EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.message)).match(critical[0]).hasMatch())
                << critical[0].toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral("Successfully bound")));
        }
    }
}

// The probe lets the port go again, and an IPv6 address may stand in brackets.
TEST(TcpListenerTest, AProbedPortStaysFreeAndBracketedAddressesAreTaken)
{
    quint16 port = 0;
    {
        QTcpServer finder;
        ASSERT_TRUE(finder.listen(QHostAddress::LocalHost, 0));
        port = finder.serverPort();
    }
    ASSERT_TRUE(TcpListener::canListenOn(HostPort("127.0.0.1", port)));
    TcpListener listener(HostPort("127.0.0.1", port), QSslCertificate(), QSslKey());
    EXPECT_TRUE(listener.isListening());
    EXPECT_EQ(listener.serverPort(), port);

    if (!QTcpServer().listen(QHostAddress::LocalHostIPv6, 0)) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    for (const char* host : { "[::1]", "::1" }) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(TcpListener::canListenOn(HostPort(host, 0)));
        TcpListener ipv6(HostPort(host, 0), QSslCertificate(), QSslKey());
        ASSERT_TRUE(ipv6.isListening());
        EXPECT_EQ(ipv6.serverAddress(), QHostAddress(QHostAddress::LocalHostIPv6));
    }
}

// A plain listener that has taken one client, which stays connected; it keeps what it hands out.
struct ListenerWithAClient {
    ListenerWithAClient()
    {
        QObject::connect(&listener, &TcpListener::newConnection, &listener,
            [this](QTcpSocket* socket) { accepted.emplace_back(socket); });
        first.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    }
    bool waitForFirst()
    {
        return runUntil([this] { return accepted.size() == 1 && first.state() == QAbstractSocket::ConnectedState; });
    }

    TcpListener listener { HostPort("127.0.0.1", 0), QSslCertificate(), QSslKey() };
    std::vector<std::unique_ptr<QTcpSocket>> accepted;
    QTcpSocket first;
};

// Connects a socket made with ::socket to the port on the loopback address: the kernel completes
// the connection through the listen queue, whether the listener takes it or not.
bool connectToLoopback(int client, quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

} // namespace

TEST(TcpListenerTest, ListensWithTheSystemsLargestBacklog)
{
    TcpListener listener(HostPort("127.0.0.1", 0), QSslCertificate(), QSslKey());
    EXPECT_EQ(listener.listenBacklogSize(), TcpListener::systemListenBacklog());
    EXPECT_GE(TcpListener::systemListenBacklog(), SOMAXCONN);
}

TEST(TcpListenerTest, TheOpenFilesSoftLimitIsRaisedToTheHardLimit)
{
    TcpListener listener(HostPort("127.0.0.1", 0), QSslCertificate(), QSslKey());
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
}

// Out of descriptors, accepting pauses and is retried (Qt alone would stop for good), with one
// log line a second at most; once descriptors come free, the waiting clients are accepted.
TEST(TcpListenerTest, AcceptingResumesOnceDescriptorsComeFree)
{
    ListenerWithAClient f;
    ASSERT_TRUE(f.waitForFirst());

    // Clients that the kernel connects through the backlog while no descriptor is left to take them.
    constexpr int kWaiting = 3;
    std::vector<int> waiting;
    for (int i = 0; i < kWaiting; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(client, 0);
        ASSERT_TRUE(connectToLoopback(client, f.listener.serverPort()));
        waiting.push_back(client);
    }
    rlimit original {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    // The lowest free descriptor is where the limit stops new ones; the event loop's poll still
    // works below it.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit exhausted = original;
    exhausted.rlim_cur = rlim_t(lowestFree);
    LogCapture log;
    const auto reports = [&log] { return log.texts(QtCriticalMsg).filter("Cannot accept a connection: "); };
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    const bool isReportedTwice = runUntil([&] { return reports().size() >= 2; });
    const qint64 elapsedMs = elapsed.elapsed();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_TRUE(isReportedTwice);
    EXPECT_LE(reports().size(), 1 + elapsedMs / TcpListener::kAcceptErrorLogIntervalMsec);
    // Each report counts the failed tries since the one before: a retry per interval, no spinning.
    qint64 tries = 0;
    for (const QString& report : reports()) {
        const QRegularExpressionMatch match = QRegularExpression(" \\(([0-9]+) time").match(report);
        ASSERT_TRUE(match.hasMatch()) << report.toStdString();
        tries += match.captured(1).toLongLong();
    }
    EXPECT_LE(tries, 2 + elapsedMs / TcpListener::kAcceptRetryMsec);
    EXPECT_EQ(f.accepted.size(), 1U);

    // The connection that was open all along is served.
    f.first.write("ping");
    EXPECT_TRUE(runUntil([&] { return f.accepted.front()->bytesAvailable() == 4; }));
    EXPECT_TRUE(runUntil([&] { return f.accepted.size() == 1 + kWaiting; }));
    for (const int client : waiting) {
        ::close(client);
    }
}

// A connection that would take one of the descriptors kept for the process's own needs is
// closed at once, and accepting pauses as after a failed accept, with the same rate-limited
// line; the connection open all along is served, and new ones are taken once descriptors are free.
TEST(TcpListenerTest, ConnectionsThatWouldTakeTheReserveAreClosedUntilDescriptorsComeFree)
{
    ListenerWithAClient f;
    ASSERT_TRUE(f.waitForFirst());

    LogCapture log;
    const auto reports
        = [&log] { return log.texts(QtCriticalMsg).filter("Cannot accept a connection: fewer than the "); };
    // Made before the limit comes down: the clients live in this process too.
    std::vector<int> refused;
    for (int i = 0; i < 3; ++i) {
        refused.push_back(::socket(AF_INET, SOCK_STREAM, 0));
        ASSERT_GE(refused.back(), 0);
    }
    QElapsedTimer elapsed;
    {
        const ReserveOnlyHeadroom headroom;
        ASSERT_TRUE(DescriptorReserve::isInReserve(lowestFreeDescriptor(), headroom.limit()));
        elapsed.start();
        for (const int client : refused) {
            ASSERT_TRUE(connectToLoopback(client, f.listener.serverPort()));
        }
        // Each is closed by the listener as soon as it is taken: its end of file arrives.
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(refused.cbegin(), refused.cend(), [](int client) {
                char byte = 0;
                return ::recv(client, &byte, 1, MSG_DONTWAIT) == 0;
            });
        }));
    }
    for (const int client : refused) {
        ::close(client);
    }
    const qint64 elapsedMs = elapsed.elapsed();
    EXPECT_EQ(f.accepted.size(), 1U);
    ASSERT_GE(reports().size(), 1) << log.texts().join('\n').toStdString();
    EXPECT_LE(reports().size(), 1 + elapsedMs / TcpListener::kAcceptErrorLogIntervalMsec);
    EXPECT_TRUE(reports().first().contains(QStringLiteral(" descriptors kept for the server's own needs are free of ")))
        << reports().first().toStdString();
    // A pause after each refusal: the three are not taken in one go.
    EXPECT_GE(elapsedMs, TcpListener::kAcceptRetryMsec);

    f.first.write("ping");
    EXPECT_TRUE(runUntil([&] { return f.accepted.front()->bytesAvailable() == 4; }));
    QTcpSocket later;
    later.connectToHost(QHostAddress::LocalHost, f.listener.serverPort());
    EXPECT_TRUE(runUntil([&] { return f.accepted.size() == 2; }));
}
