// The real server at its limit of open descriptors: hundreds of connections are held open and
// opened again as soon as the server lets one go, for longer than its minute-long periodic work
// takes to come round twice. The server keeps descriptors for its own needs, lives throughout,
// serves the client it has, and takes new clients once the crowd has gone.
#include "RawProtocolSteps.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"

#include "Engine.h"
#include "EventLoopWait.h"
#include "User.h"
#include "UserEngine.h"
#include "UserProperties.h"
#include "UserStatus.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <iostream>
#include <vector>

namespace descriptor_limit_test {

using namespace raw_protocol;

constexpr rlim_t kServerDescriptorLimit = 256;
constexpr int kPlainHolders = 200;
constexpr int kWebHolders = 200;
constexpr int kHoldMs = 130000;

int descriptorCount(qint64 processId)
{
    return int(
        QDir(QStringLiteral("/proc/%1/fd").arg(processId)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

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

// The HTTP status of a web login made with curl; 0 when none came.
int webLoginStatus(quint16 port)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        { QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
            QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("--max-time"), QStringLiteral("10"),
            QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("--data-binary"), QStringLiteral("@-"),
            QStringLiteral("https://127.0.0.1:%1/api/v1/login").arg(port) });
    curl.write(QJsonDocument(QJsonObject { { "userName", "alice" }, { "password", "Secret-1" } }).toJson());
    curl.closeWriteChannel();
    runUntil([&] { return curl.state() == QProcess::NotRunning; }, 30000);
    return curl.readAllStandardOutput().trimmed().toInt();
}

TEST(DescriptorLimitEndToEndTest, AtItsLimitTheServerLivesServesItsClientAndTakesNewOnesLater)
{
    // This side holds every connection too.
    rlimit own {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    own.rlim_cur = own.rlim_max;
    setrlimit(RLIMIT_NOFILE, &own);
    ASSERT_GE(own.rlim_cur, rlim_t(kPlainHolders + kWebHolders + 100));

    const QString storageDir = test_support::makeScratchDir(QStringLiteral("descriptor-limit")) + "/storage";
    prepareServerStorage(storageDir, [](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        engine.userEngine()->createUser(User(engine.userEngine()->nextUserId(), QStringLiteral("alice"),
            User::passwordHashFromPassword("Secret-1"), UserStatus::Active, false, UserProperties(), now, now));
    });
    ServerProcess server;
    // Thousands of connections come and go: their debug lines are not wanted.
    server.keepDefaultLogLevel();
    // Both limits: the server raises its soft limit to the hard one.
    server.setChildProcessModifier([] {
        const rlimit limit { kServerDescriptorLimit, kServerDescriptorLimit };
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    ASSERT_TRUE(server.output().contains("Open files limit: soft 256, hard 256; now 256."))
        << server.output().toStdString();

    LoggedInClient alice(port, "alice", "Secret-1");
    ASSERT_FALSE(HasFailure());
    const int baseline = descriptorCount(server.processId());

    ConnectionHolders holders(port, kPlainHolders, kWebHolders);
    ASSERT_TRUE(server.waitForOutput(QStringLiteral("Cannot accept a connection: fewer than"), 120000))
        << server.output().toStdString();

    QElapsedTimer hold;
    hold.start();
    int answers = 0;
    int peak = 0;
    while (hold.elapsed() < kHoldMs && server.isRunning()) {
        alice.send(kPingRequest, alice.request().int64(0).int16(0));
        const std::optional<Message> pong = alice.expect(kPingResponse);
        ASSERT_TRUE(pong) << "the logged-in client went unanswered after " << hold.elapsed() << " ms";
        EXPECT_EQ(numberItem(*pong, 0), alice.lastRequestId());
        ++answers;
        peak = qMax(peak, descriptorCount(server.processId()));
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
    const int bound = builtWithSanitizers() ? 30000 : 10000;
    int status = 0;
    while (status != 200 && after.elapsed() < bound) {
        status = webLoginStatus(port);
    }
    EXPECT_EQ(status, 200) << "no web login within " << after.elapsed() << " ms";
    LoggedInClient newcomer(port, "alice", "Secret-1");
    EXPECT_LT(after.elapsed(), bound);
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
