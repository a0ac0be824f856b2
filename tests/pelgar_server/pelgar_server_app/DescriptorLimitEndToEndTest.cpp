// The real server at its limit of open descriptors: hundreds of connections are held open and
// opened again as soon as the server lets one go, for longer than its minute-long periodic work
// takes to come round twice. The server keeps descriptors for its own needs, lives throughout,
// serves the client it has, and takes new clients once the crowd has gone.
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"

#include "Engine.h"
#include "EventLoopWait.h"
#include "Room.h"
#include "RoomEngine.h"
#include "RoomProperties.h"
#include "RoomType.h"
#include "User.h"
#include "UserEngine.h"
#include "UserProperties.h"
#include "UserStatus.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationProperties.h"
#include "UserToRoomRelationSet.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <iostream>
#include <utility>
#include <vector>

namespace descriptor_limit_test {

using namespace raw_protocol;

constexpr rlim_t kServerDescriptorLimit = 256;
constexpr int kPlainHolders = 200;
constexpr int kWebHolders = 200;
constexpr int kHoldMs = 130000;

// Connections that are held open and opened again as soon as the server closes them: plain ones
// that send nothing, and TLS ones that send the start of an HTTP request head and no more.
class ConnectionHolders {
public:
    ConnectionHolders(quint16 port, int plainCount, int webCount)
        : m_port(port)
    {
        for (int i = 0; i < plainCount + webCount; ++i) {
            m_sockets.push_back(nullptr);
            open(i, i >= plainCount);
        }
    }
    ~ConnectionHolders() { stop(); }
    ConnectionHolders(const ConnectionHolders&) = delete;
    ConnectionHolders& operator=(const ConnectionHolders&) = delete;

    int reopened() const { return m_reopened; }

    void stop()
    {
        m_isStopped = true;
        for (QPointer<QTcpSocket>& socket : m_sockets) {
            delete socket.data();
        }
        m_sockets.clear();
    }

private:
    void open(size_t index, bool isWeb)
    {
        QTcpSocket* socket = nullptr;
        if (isWeb) {
            auto* tls = new QSslSocket(&m_owner);
            tls->setPeerVerifyMode(QSslSocket::VerifyNone);
            QObject::connect(tls, &QSslSocket::encrypted, tls,
                [tls] { tls->write("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n"); });
            QObject::connect(tls, &QSslSocket::sslErrors, tls, [tls] { tls->ignoreSslErrors(); });
            socket = tls;
        } else {
            socket = new QTcpSocket(&m_owner);
        }
        m_sockets[index] = socket;
        const auto reopen = [this, index, isWeb, socket] {
            if (m_isStopped || m_sockets[index] != socket) {
                return;
            }
            m_sockets[index] = nullptr;
            socket->deleteLater();
            ++m_reopened;
            QTimer::singleShot(0, &m_owner, [this, index, isWeb] {
                if (!m_isStopped) {
                    open(index, isWeb);
                }
            });
        };
        QObject::connect(socket, &QAbstractSocket::disconnected, &m_owner, reopen);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &m_owner, reopen);
        if (isWeb) {
            static_cast<QSslSocket*>(socket)->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        } else {
            socket->connectToHost(QStringLiteral("127.0.0.1"), m_port);
        }
    }

    const quint16 m_port;
    QObject m_owner;
    std::vector<QPointer<QTcpSocket>> m_sockets;
    bool m_isStopped = false;
    int m_reopened = 0;
};

// A web login made with curl: the HTTP status and the session id.
std::pair<int, QString> webLogin(quint16 port)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        { QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("\n%{http_code}"),
            QStringLiteral("--max-time"), QStringLiteral("10"), QStringLiteral("-X"), QStringLiteral("POST"),
            QStringLiteral("--data-binary"), QStringLiteral("@-"),
            QStringLiteral("https://127.0.0.1:%1/api/v1/login").arg(port) });
    curl.write(QJsonDocument(QJsonObject { { "userName", "alice" }, { "password", "Secret-1" } }).toJson());
    curl.closeWriteChannel();
    runUntil([&] { return curl.state() == QProcess::NotRunning; }, kGenerousWaitMs);
    const QByteArray output = curl.readAllStandardOutput();
    const qsizetype statusLine = output.lastIndexOf('\n');
    const QJsonObject answer = QJsonDocument::fromJson(output.left(statusLine)).object();
    return { output.mid(statusLine + 1).trimmed().toInt(), answer.value(QStringLiteral("userSessionId")).toString() };
}

// A web connection kept open from before the crowd came, for a request once it is there.
class WebConnection {
public:
    explicit WebConnection(quint16 port)
    {
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }
    bool waitForEncrypted()
    {
        return runUntil([this] { return m_socket.isEncrypted(); }, kGenerousWaitMs);
    }

    // Shares a small file into the room; the status and body of the answer, 0 when none came.
    std::pair<int, QByteArray> shareFile(const QString& sessionId, qint64 roomId)
    {
        const QByteArray boundary = "descriptor-limit-boundary";
        const QByteArray body = "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"message\"\r\nContent-Type: application/json\r\n\r\n"
              "{\"content\":\"at the limit\"}\r\n--"
            + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nattached\r\n--"
            + boundary + "--\r\n";
        m_socket.write("POST /api/v1/share-files?roomId=" + QByteArray::number(roomId)
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: PelgarUserSessionId=" + sessionId.toLatin1()
            + "\r\nContent-Type: multipart/form-data; boundary=" + boundary
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray received;
        qsizetype headEnd = -1;
        qsizetype length = -1;
        runUntil(
            [&] {
                received += m_socket.readAll();
                headEnd = received.indexOf("\r\n\r\n");
                if (headEnd >= 0 && length < 0) {
                    const QRegularExpressionMatch match = QRegularExpression(
                        QStringLiteral("\r\nContent-Length: *(\\d+)"), QRegularExpression::CaseInsensitiveOption)
                                                              .match(QString::fromLatin1(received.left(headEnd)));
                    length = match.hasMatch() ? match.captured(1).toLongLong() : 0;
                }
                return headEnd >= 0 && received.size() >= headEnd + 4 + length;
            },
            kGenerousWaitMs);
        if (headEnd < 0) {
            return { 0, received };
        }
        const QList<QByteArray> statusLine = received.left(received.indexOf('\r')).split(' ');
        return { statusLine.size() > 1 ? statusLine.at(1).toInt() : 0, received.mid(headEnd + 4, length) };
    }

private:
    QSslSocket m_socket;
};

TEST(DescriptorLimitEndToEndTest, AtItsLimitTheServerLivesServesItsClientAndTakesNewOnesLater)
{
    // This side holds every connection too.
    rlimit own {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    own.rlim_cur = own.rlim_max;
    setrlimit(RLIMIT_NOFILE, &own);
    ASSERT_GE(own.rlim_cur, rlim_t(kPlainHolders + kWebHolders + 100));

    const QString storageDir = test_support::makeScratchDir(QStringLiteral("descriptor-limit")) + "/storage";
    qint64 roomId = 0;
    prepareServerStorage(storageDir, [&roomId](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(User(userId, QStringLiteral("alice"),
            User::passwordHashFromPassword("Secret-1"), UserStatus::Active, false, UserProperties(), now, now));
        roomId = engine.roomEngine()->nextRoomId();
        engine.roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("room"), RoomProperties(), now, now),
            UserToRoomRelationSet({ UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()) }));
    });
    ServerProcess server;
    // Thousands of connections come and go: their debug lines are not wanted.
    server.keepDefaultLogLevel();
    server.setOpenFilesLimit(kServerDescriptorLimit);
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    ASSERT_TRUE(server.output().contains("Open files limit: soft 256, hard 256; now 256."))
        << server.output().toStdString();

    LoggedInClient alice(port, "alice", "Secret-1");
    const QString sessionId = webLogin(port).second;
    ASSERT_FALSE(sessionId.isEmpty());
    WebConnection web(port);
    ASSERT_TRUE(web.waitForEncrypted());
    ASSERT_FALSE(HasFailure());
    const int baseline = server.descriptorCount();

    ConnectionHolders holders(port, kPlainHolders, kWebHolders);
    ASSERT_TRUE(server.waitForOutput(QStringLiteral("Cannot accept a connection: fewer than"), 120000))
        << server.output().toStdString();
    // An upload's part would need a descriptor of the reserve: the web client is told to come back
    // later. (A connection the server has just closed may leave a descriptor free for a moment:
    // the upload then goes through, and is made again.)
    std::pair<int, QByteArray> shared;
    for (int attempt = 0; attempt < 5 && shared.first != 503; ++attempt) {
        shared = web.shareFile(sessionId, roomId);
        ASSERT_TRUE(shared.first == 503 || shared.first == 200) << shared.first << " " << shared.second.toStdString();
    }
    ASSERT_EQ(shared.first, 503);
    const QJsonObject refusal = QJsonDocument::fromJson(shared.second).object();
    EXPECT_EQ(refusal.value(QStringLiteral("httpStatusCode")).toInt(), 503) << shared.second.toStdString();
    EXPECT_FALSE(refusal.value(QStringLiteral("errorText")).toString().isEmpty());

    QElapsedTimer hold;
    hold.start();
    int answers = 0;
    int peak = 0;
    // At least ten answers whatever the time they take: on a loaded machine under the sanitizers
    // one may take several seconds, and what counts is that each comes.
    while ((hold.elapsed() < kHoldMs || answers < 10) && server.isRunning()) {
        alice.send(kPingRequest, alice.request().int64(0).int16(0));
        const std::optional<Message> pong = alice.expect(kPingResponse);
        ASSERT_TRUE(pong) << "the logged-in client went unanswered after " << hold.elapsed() << " ms; the server "
                          << (server.isRunning() ? "runs" : "has ended") << ":\n"
                          << server.output().toStdString();
        EXPECT_EQ(numberItem(*pong, 0), alice.lastRequestId());
        ++answers;
        peak = qMax(peak, server.descriptorCount());
        // The crowd keeps pressing meanwhile.
        runFor(2000);
    }
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    EXPECT_GE(answers, 10);
    EXPECT_LT(peak, int(kServerDescriptorLimit));
    std::cout << "descriptors: " << baseline << " before the crowd, at most " << peak << " in the hold; "
              << holders.reopened() << " connections closed by the server and opened again" << std::endl;
    RecordProperty("baselineDescriptors", baseline);
    RecordProperty("peakDescriptors", peak);

    holders.stop();
    QElapsedTimer after;
    after.start();
    // A generous wait, no bound on the time: the descriptors the crowd held come back.
    const int bound = 120000;
    int status = 0;
    while (status != 200 && after.elapsed() < bound) {
        status = webLogin(port).first;
    }
    EXPECT_EQ(status, 200) << "no web login within " << after.elapsed() << " ms";
    LoggedInClient newcomer(port, "alice", "Secret-1");
    EXPECT_NE(newcomer.userId(), 0);
    alice.send(kPingRequest, alice.request().int64(0).int16(0));
    EXPECT_TRUE(alice.expect(kPingResponse));

    const QString output = server.output();
    EXPECT_FALSE(output.contains("Too many open files")) << output.toStdString();
    EXPECT_FALSE(output.contains("GLib-ERROR")) << output.toStdString();
    EXPECT_FALSE(output.contains("Wrote new Crash Report")) << output.toStdString();
    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished(60000));
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

} // namespace descriptor_limit_test
