#include "ControlTestPeer.h"
#include "Engine.h"
#include "EventLoopWait.h"
#include "HostPort.h"
#include "LogCapture.h"
#include "PelgarServerControlExecutor.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"
#include "User.h"
#include "UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "pelgar_server_control_executor_impl/ClientConnection.h"
#include "pelgar_server_control_executor_impl/PelgarServerControlExecutorImpl.h"
#include "pelgar_server_control_protocol/CreateOrUpdateAdminAccountCommand.h"
#include "pelgar_server_control_protocol/ServerInitialInfoRequest.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSslSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Peer = ControlTestPeer;

constexpr int kPingRequest = 10;
constexpr int kServerInitialInfoRequest = 12;
constexpr int kServerInitialInfoResponse = 13;
constexpr int kDay = 86400;

QJsonObject initialInfoRequest(qint32 requestId, bool badChecksum = false)
{
    return Peer::frame(kServerInitialInfoRequest, { Peer::item(Peer::kInt32, requestId) }, badChecksum);
}

// The request ids of the initial-info responses the peer received.
QList<int> answeredRequestIds(const Peer& peer)
{
    QList<int> ids;
    for (const QJsonObject& frame : peer.frames(kServerInitialInfoResponse)) {
        ids.append(frame.value(QLatin1String("items")).toArray().at(0).toArray().at(1).toInt());
    }
    return ids;
}

bool logContains(const LogCapture& log, QtMsgType type, const QString& fragment)
{
    for (const QString& text : log.texts(type)) {
        if (text.contains(fragment)) {
            return true;
        }
    }
    return false;
}

// An engine over a fresh database, and an executor that talks to a control peer.
class ControlExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* storage = new StorageImpl(
            test_support::makeScratchDir(QStringLiteral("control")) + QStringLiteral("/server.db"), nullptr);
        m_engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(storage, nullptr), nullptr);
    }

    void startExecutor(const HostPort& controlServer)
    {
        m_executor.reset(PelgarServerControlExecutor::create(
            m_engine.get(), controlServer, HostPort(QStringLiteral("127.0.0.1"), 7777), nullptr));
        m_executor->start();
    }

    // A peer under a self-signed certificate for another name, and the executor connected to it.
    void connectToPeer()
    {
        m_peer = std::make_unique<Peer>(makeSelfSignedCertificate(QStringLiteral("control.example"), -kDay, kDay));
        ASSERT_NE(m_peer->port(), 0);
        startExecutor(HostPort(QStringLiteral("127.0.0.1"), m_peer->port()));
        ASSERT_TRUE(m_peer->waitForFrames(kPingRequest, 1));
    }

    // A message handled as if it had just been read from the connection.
    void deliver(const pelgar_server_control_protocol::NetworkMessage& message)
    {
        emit static_cast<pelgar_server_control_executor_impl::PelgarServerControlExecutorImpl*>(m_executor.get())
            ->incomingMessage(&message);
    }

    void TearDown() override
    {
        m_executor.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<Peer> m_peer;
    std::unique_ptr<PelgarServerControlExecutor> m_executor;
};

TEST_F(ControlExecutorTest, PingsAtConnectAndAnswersTheControlServer)
{
    LogCapture log;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    connectToPeer();
    const QJsonArray ping = m_peer->frames(kPingRequest).first().value(QLatin1String("items")).toArray();
    ASSERT_EQ(ping.size(), 3);
    EXPECT_EQ(ping.at(0).toArray().at(0).toInt(), Peer::kInt32);
    EXPECT_EQ(ping.at(1).toArray().at(0).toInt(), Peer::kInt64);
    EXPECT_GE(qint64(ping.at(1).toArray().at(1).toDouble()), before);
    EXPECT_LE(qint64(ping.at(1).toArray().at(1).toDouble()), QDateTime::currentMSecsSinceEpoch());
    EXPECT_EQ(ping.at(2).toArray(), Peer::item(Peer::kInt64, QCoreApplication::applicationPid()));

    // Several frames in one write are handled in order; the last answer comes after the others.
    m_peer->send({ Peer::frame(1, { Peer::item(Peer::kString, "Maintenance at noon") }),
        Peer::frame(11, { Peer::item(Peer::kInt32, 1), Peer::item(Peer::kInt64, before) }),
        Peer::frame(
            kPingRequest, { Peer::item(Peer::kInt32, 1), Peer::item(Peer::kInt64, 2), Peer::item(Peer::kInt64, 3) }),
        Peer::frame(kServerInitialInfoResponse, {}), initialInfoRequest(42) });
    ASSERT_TRUE(m_peer->waitForFrames(kServerInitialInfoResponse, 1));
    EXPECT_EQ(m_peer->frames(kServerInitialInfoResponse).first().value(QLatin1String("items")).toArray(),
        (QJsonArray { Peer::item(Peer::kInt32, 42), Peer::item(Peer::kInt64, QCoreApplication::applicationPid()),
            Peer::item(Peer::kString, QDir::currentPath()), Peer::item(Peer::kString, "127.0.0.1"),
            Peer::item(Peer::kUInt16, 7777) }));
    EXPECT_TRUE(log.texts(QtWarningMsg).contains("Maintenance at noon")) << log.texts().join('\n').toStdString();
    const QStringList critical = log.texts(QtCriticalMsg);
    EXPECT_EQ(critical.filter("Unexpected NetworkMessageType: "), QStringList { "Unexpected NetworkMessageType: 10" });
    EXPECT_TRUE(critical.contains("Cannot create ServerInitialInfoResponse from QByteArray"));
    EXPECT_TRUE(critical.contains("Cannot create Message from QByteArray"));
    EXPECT_EQ(m_peer->count("bad_frame"), 0);

    // The ping timer runs from construction on.
    const QList<QTimer*> timers = m_executor->findChildren<QTimer*>();
    EXPECT_TRUE(std::any_of(timers.begin(), timers.end(),
        [](const QTimer* timer) { return timer->interval() == 30000 && timer->isActive() && !timer->isSingleShot(); }));
}

TEST_F(ControlExecutorTest, SkipsGarbageAndFramesWithABadChecksum)
{
    connectToPeer();
    LogCapture log;
    m_peer->send({ initialInfoRequest(1) }, "garbage");
    ASSERT_TRUE(runUntil([&] { return answeredRequestIds(*m_peer) == QList<int> { 1 }; }));
    EXPECT_TRUE(logContains(log, QtCriticalMsg, "found at index 7"));

    // The frame behind a dropped one is answered at once, without waiting for more bytes.
    m_peer->send({ initialInfoRequest(2, true), initialInfoRequest(3) });
    ASSERT_TRUE(runUntil([&] { return answeredRequestIds(*m_peer).size() == 2; }));
    EXPECT_EQ(answeredRequestIds(*m_peer), (QList<int> { 1, 3 }));
    EXPECT_TRUE(logContains(log, QtCriticalMsg, "Wrong checksum:"));
}

TEST_F(ControlExecutorTest, ReconnectsAfterThePeerIsKilled)
{
    connectToPeer();
    const int firstId
        = m_peer->frames(kPingRequest).first().value(QLatin1String("items")).toArray().at(0).toArray().at(1).toInt();
    const quint16 port = m_peer->port();
    const TestCertificate certificate = makeSelfSignedCertificate(QStringLiteral("control.example"), -kDay, kDay);
    LogCapture log;
    m_peer->kill();
    // The loss raises an error and a disconnect; one attempt is scheduled for both.
    ASSERT_TRUE(runUntil([&] { return logContains(log, QtDebugMsg, "Connecting to: "); }));
    const QStringList lines = log.texts(QtDebugMsg);
    const qsizetype nextAttempt = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("Connecting to: ");
    }) - lines.begin();
    EXPECT_EQ(lines.first(nextAttempt).filter("Next connection attempt will occur in ~").size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.first(nextAttempt).contains("Socket disconnected."));
    // The same port again; another process may hold it for a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        m_peer = std::make_unique<Peer>(certificate, port);
        if (m_peer->port() == port) {
            break;
        }
    }
    ASSERT_TRUE(m_peer->waitForFrames(kPingRequest, 1));
    const int nextId
        = m_peer->frames(kPingRequest).first().value(QLatin1String("items")).toArray().at(0).toArray().at(1).toInt();
    EXPECT_GT(nextId, firstId);
    m_peer->send({ initialInfoRequest(7) });
    ASSERT_TRUE(runUntil([&] { return answeredRequestIds(*m_peer) == QList<int> { 7 }; }));
}

TEST_F(ControlExecutorTest, RefusesAnExpiredCertificateAndRetries)
{
    m_peer = std::make_unique<Peer>(makeSelfSignedCertificate(QStringLiteral("control.example"), -2 * kDay, -kDay));
    ASSERT_NE(m_peer->port(), 0);
    startExecutor(HostPort(QStringLiteral("127.0.0.1"), m_peer->port()));
    ASSERT_TRUE(m_peer->waitForCount("handshake_failed", 2, 60000));
    EXPECT_EQ(m_peer->count("connected"), 0);
    EXPECT_EQ(m_peer->count("frame"), 0);
}

TEST_F(ControlExecutorTest, KeepsTheInputOfAPeerThatNeverFramesBounded)
{
    m_peer = std::make_unique<Peer>(makeSelfSignedCertificate(QStringLiteral("control.example"), -kDay, kDay));
    ASSERT_NE(m_peer->port(), 0);
    pelgar_server_control_executor_impl::ClientConnection connection(
        HostPort(QStringLiteral("127.0.0.1"), m_peer->port()));
    connection.start();
    // The loss shows as an error of the socket (TLS closure); the buffer is looked at before the
    // next attempt clears it.
    qsizetype bufferedAtLoss = -1;
    auto* socket = connection.findChild<QSslSocket*>();
    ASSERT_NE(socket, nullptr);
    QObject::connect(socket, &QSslSocket::errorOccurred, [&] { bufferedAtLoss = connection.bufferedInputSize(); });
    ASSERT_TRUE(m_peer->waitForCount("connected", 1));
    m_peer->send({}, QByteArray(1 << 20, 'x') + "ROVOVOZ");
    m_peer->closeConnection();
    ASSERT_TRUE(runUntil([&] { return bufferedAtLoss >= 0; }));
    // Only what may still begin a signature is kept.
    EXPECT_EQ(bufferedAtLoss, 7);
}

TEST_F(ControlExecutorTest, CreatesOrUpdatesTheAdministratorAccount)
{
    using pelgar_server_control_protocol::CreateOrUpdateAdminAccountCommand;
    {
        LogCapture log;
        // Port 0 is no address: logged once, and no attempt is ever made.
        startExecutor(HostPort(QStringLiteral("127.0.0.1"), 0));
        // An answer without a connection is logged and lost.
        const pelgar_server_control_protocol::ServerInitialInfoRequest request(9);
        deliver(request);
        EXPECT_EQ(log.texts(QtCriticalMsg),
            (QStringList { "Wrong params provided: m_serverHostPort=HostPort[m_host=127.0.0.1, m_port=0]",
                "m_socket is nullptr" }));
    }
    UserEngine* users = m_engine->userEngine();
    const User carol(users->nextUserId(), QStringLiteral("carol"), QStringLiteral("old"), UserStatus::Active, false,
        UserProperties(), 1000, 1000);
    users->createUser(carol);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    struct Step {
        const char* what;
        QString userName;
        QString hash;
        qint64 time;
        QString expectedHash;
        bool logsCreation = false;
    };
    const Step steps[] = {
        { "a new name makes an administrator", "root", "h1", 500, "h1", true },
        { "a time before the creation moment", "root", "h2", now - kDay * 1000, "h1" },
        { "a later time replaces the hash", "carol", "h3", 2000, "h3" },
        { "the same time again", "carol", "h4", 2000, "h3" },
        { "an older time", "carol", "h5", 1999, "h3" },
        { "a later time for the created account", "root", "h6", now + kDay * 1000, "h6" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        LogCapture log;
        const CreateOrUpdateAdminAccountCommand command(step.userName, step.hash, step.time);
        deliver(command);
        EXPECT_EQ(users->userByUserName(step.userName).passwordHash(), step.expectedHash);
        EXPECT_EQ(log.texts(QtInfoMsg),
            step.logsCreation ? QStringList { "\"Admin account created: User name: admin\"" } : QStringList());
    }

    const User root = users->userByUserName(QStringLiteral("root"));
    EXPECT_TRUE(root.isAdmin());
    EXPECT_EQ(root.status(), UserStatus(UserStatus::Active));
    EXPECT_EQ(root.properties().nickname(), "Administrator");
    EXPECT_EQ(root.properties().firstName(), "");
    EXPECT_GE(root.createdUtcMillis(), now);
    EXPECT_EQ(root.lastModifiedUtcMillis(), now + kDay * 1000);

    // Only the hash and the time change; a user stays what it was.
    EXPECT_EQ(users->userByUserName(QStringLiteral("carol")).toString(),
        carol.withPasswordHash(QStringLiteral("h3")).withLastModifiedUtcMillis(2000).toString());
}

} // namespace
