// Directory logins through the real executable at a small limit of open files, against a
// directory that accepts connections and never answers, as a stuck directory process does. One
// connection that never logged in asks for hundreds at once, a web connection sends a row of them
// ahead, then many connections one each: a connection has one login in progress, all of them
// together are bounded (the rest wait for a place), every login is answered, and the server keeps
// its descriptors and serves new clients meanwhile.
#include "RawProtocolSteps.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"

#include "DirectoryServerOptions.h"
#include "Engine.h"
#include "EventLoopWait.h"
#include "ServerPropertyEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserProperties.h"
#include "UserStatus.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

namespace directory_login_bounds_test {

using namespace raw_protocol;

constexpr int kServerDescriptorLimit = 256;
// The limit less the quarter the server keeps for its own needs.
constexpr int kClientDescriptors = 192;
constexpr int kFloodLogins = 400;
// The web side reads this many requests ahead of their answers.
constexpr int kWebLogins = 16;
constexpr int kSingleLogins = 40;
// The server's bound of directory logins in progress together.
constexpr int kDirectoryLoginBound = 32;
constexpr int kNewcomers = 5;

constexpr qint64 kSuccess = 0;
constexpr qint64 kUnknownError = 3;
constexpr qint64 kDirectoryServerUnavailableError = 6;

// Takes every connection and reads what comes, and never answers. A connection counts as open
// until the server has closed it, as the kernel tells, not until this event loop has read the
// close: a server that closes one connection and then opens the next would otherwise be seen
// holding both whenever the new one is taken first.
class SilentDirectory {
public:
    SilentDirectory()
    {
        m_server.setListenBacklogSize(1024);
        m_server.setMaxPendingConnections(1 << 20);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                forgetClosedOnes();
                ++m_accepted;
                m_open.insert(socket);
                m_peakOpen = qMax(m_peakOpen, int(m_open.size()));
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    m_open.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }

    quint16 port() const { return m_server.serverPort(); }
    int accepted() const { return m_accepted; }
    int peakOpen() const { return m_peakOpen; }

private:
    void forgetClosedOnes()
    {
        for (auto it = m_open.begin(); it != m_open.end();) {
            pollfd descriptor { int((*it)->socketDescriptor()), POLLRDHUP, 0 };
            const bool isClosed = ::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & (POLLRDHUP | POLLHUP)) != 0;
            it = isClosed ? m_open.erase(it) : std::next(it);
        }
    }

    QTcpServer m_server;
    int m_accepted = 0;
    QSet<QTcpSocket*> m_open;
    int m_peakOpen = 0;
};

// The server's descriptors, counted every 50 ms while the event loop runs.
class DescriptorSampler {
public:
    explicit DescriptorSampler(const ServerProcess& server)
    {
        QObject::connect(
            &m_timer, &QTimer::timeout, [this, &server] { m_peak = qMax(m_peak, server.descriptorCount()); });
        m_timer.start(50);
    }
    int peak() const { return m_peak; }

private:
    QTimer m_timer;
    int m_peak = 0;
};

void sendLogin(Client& client, qint32 requestId, const QString& userName, const QString& password)
{
    client.send(kLoginRequest,
        Items().int32(requestId).string(userName).string(password).int8(1).string(QString()).boolean(true));
}

// The statuses of the login answers, by request id; a second answer to one id counts as a fault.
struct LoginAnswers {
    QMap<qint64, qint64> statusById;
    int duplicates = 0;

    // Takes what has arrived on the client, waiting up to timeoutMs for the first.
    void collect(Client& client, int timeoutMs)
    {
        while (const std::optional<Message> answer = client.waitFor(kLoginResponse, timeoutMs)) {
            const qint64 id = numberItem(*answer, 0);
            duplicates += statusById.contains(id) ? 1 : 0;
            statusById.insert(id, numberItem(*answer, 1));
            timeoutMs = 0;
        }
    }
    int count(qint64 status) const { return int(std::count(statusById.cbegin(), statusById.cend(), status)); }
};

// Web logins sent ahead on one TLS connection; counts the answers by HTTP status.
class PipelinedWebLogins {
public:
    PipelinedWebLogins(quint16 port, int count)
    {
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(&m_socket, &QSslSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        EXPECT_TRUE(m_socket.waitForEncrypted(kGenerousWaitMs));
        const QByteArray body
            = QJsonDocument(QJsonObject { { "userName", "web-directory-user" }, { "password", "pw" } }).toJson();
        QByteArray requests;
        for (int i = 0; i < count; ++i) {
            requests += "POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
                        "Content-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        }
        m_socket.write(requests);
    }

    int answers(int status) const { return int(m_received.count("HTTP/1.1 " + QByteArray::number(status) + " ")); }
    int answers() const { return int(m_received.count("HTTP/1.1 ")); }

private:
    QSslSocket m_socket;
    QByteArray m_received;
};

TEST(DirectoryLoginBoundsEndToEndTest, LoginsAgainstAStuckDirectoryAreBoundedAndAnsweredWhileOthersLogIn)
{
    SilentDirectory directory;
    ASSERT_NE(directory.port(), 0);
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("directory-login-bounds")) + "/storage";
    prepareServerStorage(storageDir, [&directory](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        engine.userEngine()->createUser(User(engine.userEngine()->nextUserId(), QStringLiteral("alice"),
            User::passwordHashFromPassword("Secret-1"), UserStatus::Active, false, UserProperties(), now, now));
        // Names without a local account are asked of the directory; no synchronisation.
        engine.serverPropertyEngine()->setDirectoryServerOptions(
            DirectoryServerOptions(true, HostPort(QStringLiteral("127.0.0.1"), directory.port()), false,
                QStringLiteral("cn=reader,dc=test"), QStringLiteral("reader-pw"), QStringLiteral("ou=people,dc=test"),
                QStringLiteral("uid"), false, 3600000, DirectoryServerOptions::defaultOptions().fieldMapping()));
    });
    ServerProcess server;
    server.keepDefaultLogLevel();
    server.setOpenFilesLimit(kServerDescriptorLimit);
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    DescriptorSampler descriptors(server);
    const int slack = builtWithSanitizers() ? 5 : 1;

    // Connections for one login each, made first: their logins go out together later.
    std::vector<std::unique_ptr<Client>> singles;
    for (int i = 0; i < kSingleLogins; ++i) {
        singles.push_back(std::make_unique<Client>(port));
        handshake(*singles.back(), 1, port);
    }

    // Hundreds of logins at once on one connection that never logged in: one goes to the
    // directory, the others are refused at once as failed logins.
    Client flood(port);
    handshake(flood, 1, port);
    for (int i = 0; i < kFloodLogins; ++i) {
        sendLogin(flood, 1000 + i, QStringLiteral("directory-user-%1").arg(i), QStringLiteral("pw"));
    }
    LoginAnswers floodAnswers;
    // (A server that sends them all to the directory is caught below, while they wait.)
    runUntil(
        [&] {
            floodAnswers.collect(flood, 0);
            return int(floodAnswers.statusById.size()) >= kFloodLogins - 1 || directory.accepted() > 1;
        },
        kGenerousWaitMs * slack);
    EXPECT_EQ(floodAnswers.count(kUnknownError), kFloodLogins - 1);
    EXPECT_EQ(directory.accepted(), 1);

    // A row of web logins sent ahead on one connection: one goes to the directory.
    PipelinedWebLogins web(port, kWebLogins);
    EXPECT_TRUE(runUntil([&] { return directory.accepted() >= 2; }, kGenerousWaitMs * slack));

    // One login each on many connections: up to the bound they go to the directory, the rest wait
    // for a place, unanswered and without a connection to it.
    for (const std::unique_ptr<Client>& single : singles) {
        sendLogin(*single, 2, QStringLiteral("single-user"), QStringLiteral("pw"));
    }
    const int waitingSingles = kSingleLogins - (kDirectoryLoginBound - 2);
    const auto answeredSingles = [&singles] {
        return int(std::count_if(singles.cbegin(), singles.cend(),
            [](const std::unique_ptr<Client>& single) { return single->hasReceived(kLoginResponse); }));
    };
    runUntil([&] { return directory.accepted() >= kDirectoryLoginBound; }, kGenerousWaitMs * slack);
    EXPECT_EQ(answeredSingles(), 0);
    EXPECT_EQ(directory.accepted(), kDirectoryLoginBound);

    // New clients meanwhile connect and log in with their local account: each is answered while
    // every directory login still waits, not behind them.
    for (int i = 0; i < kNewcomers; ++i) {
        Client newcomer(port);
        handshake(newcomer, 1, port);
        EXPECT_EQ(login(newcomer, 2, QStringLiteral("alice"), QStringLiteral("Secret-1")).status, kSuccess);
        EXPECT_EQ(answeredSingles(), 0) << "newcomer " << i << " was answered after a directory login's time-out";
    }

    // The directory never answers: each waiting login is answered at its time-out, the refusals
    // of the web connection behind its first in request order.
    runUntil(
        [&] {
            floodAnswers.collect(flood, 0);
            return int(floodAnswers.statusById.size()) >= kFloodLogins && web.answers() >= kWebLogins
                && answeredSingles() == kSingleLogins;
        },
        90000 * slack);
    EXPECT_EQ(int(floodAnswers.statusById.size()), kFloodLogins);
    EXPECT_EQ(floodAnswers.duplicates, 0);
    EXPECT_EQ(floodAnswers.count(kDirectoryServerUnavailableError), 1);
    EXPECT_EQ(web.answers(401), kWebLogins);
    for (const std::unique_ptr<Client>& single : singles) {
        const std::optional<Message> answer = single->waitFor(kLoginResponse, 0);
        ASSERT_TRUE(answer);
        EXPECT_EQ(numberItem(*answer, 1), kDirectoryServerUnavailableError);
    }
    // A waiting login whose place came before its own deadline went to the directory then.
    EXPECT_LE(directory.accepted(), kDirectoryLoginBound + waitingSingles);
    EXPECT_LE(directory.peakOpen(), kDirectoryLoginBound);
    // The connection is free for a login again.
    EXPECT_EQ(login(flood, 2, QStringLiteral("alice"), QStringLiteral("Secret-1")).status, kSuccess);

    const QString output = server.output();
    std::cout << "descriptors: at most " << descriptors.peak() << " of " << kServerDescriptorLimit
              << "; directory connections: " << directory.accepted() << " (at most " << directory.peakOpen()
              << " at once); flood answers: " << floodAnswers.count(kUnknownError) << " refused, "
              << floodAnswers.count(kDirectoryServerUnavailableError) << " directory unavailable of "
              << floodAnswers.statusById.size() << std::endl;
    RecordProperty("peakDescriptors", descriptors.peak());
    EXPECT_LE(descriptors.peak(), kClientDescriptors);
    EXPECT_FALSE(output.contains("Too many open files")) << output.toStdString();
    EXPECT_TRUE(output.contains("Login refused: a login on the connection is in progress already."))
        << output.toStdString();
    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished(60000));
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

} // namespace directory_login_bounds_test
