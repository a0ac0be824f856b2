#include "ControlTestPeer.h"
#include "Engine.h"
#include "EventLoopWait.h"
#include "HostPort.h"
#include "LogCapture.h"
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
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

using Peer = ControlTestPeer;
using Executor = pelgar_server_control_executor_impl::PelgarServerControlExecutorImpl;
using pelgar_server_control_executor_impl::ClientConnection;

constexpr int kPingRequest = 10;
constexpr int kPingResponse = 11;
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

// A listener on 127.0.0.1 whose accept queue is full: a connect to it hangs, as one to a
// stuck host does.
class HangingListener {
public:
    HangingListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // With a backlog of 0 the first connection fills the queue, and the kernel leaves the
        // next ones unanswered: the listener never accepts.
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "cannot listen";
            return;
        }
        m_filler.connectToHost(QHostAddress::LocalHost, ntohs(address.sin_port));
        if (m_filler.waitForConnected(kGenerousWaitMs)) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~HangingListener()
    {
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }
    HangingListener(const HangingListener&) = delete;
    HangingListener& operator=(const HangingListener&) = delete;

    // 0 when the queue could not be filled.
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
};

// Counts something between passes of the event loop: posts itself anew each time it runs, so
// it runs once in every pass that handles posted events, as the connection's own turns do.
class EventLoopPasses : public QObject {
public:
    EventLoopPasses() { post(); }

    void count() { ++m_sinceLastPass; }
    qint64 mostInOnePass() const { return std::max(m_most, m_sinceLastPass); }

private:
    void post()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_most = std::max(m_most, m_sinceLastPass);
                m_sinceLastPass = 0;
                post();
            },
            Qt::QueuedConnection);
    }

    qint64 m_sinceLastPass = 0;
    qint64 m_most = 0;
};

// An engine over a fresh database, and an executor that talks to a control peer.
class ControlExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* storage = new StorageImpl(
            test_support::makeScratchDir(QStringLiteral("control")) + QStringLiteral("/server.db"), nullptr);
        m_engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(storage, nullptr), nullptr);
    }

    void startExecutor(const HostPort& controlServer, int pingIntervalMs = Executor::kPingIntervalMs)
    {
        m_executor = std::make_unique<Executor>(
            m_engine.get(), controlServer, HostPort(QStringLiteral("127.0.0.1"), 7777), nullptr, pingIntervalMs);
        m_executor->start();
    }

    // A peer under a self-signed certificate for another name, and the executor connected to it.
    void connectToPeer(int pingIntervalMs = Executor::kPingIntervalMs)
    {
        m_peer = std::make_unique<Peer>(makeSelfSignedCertificate(QStringLiteral("control.example"), -kDay, kDay));
        ASSERT_NE(m_peer->port(), 0);
        startExecutor(HostPort(QStringLiteral("127.0.0.1"), m_peer->port()), pingIntervalMs);
        ASSERT_TRUE(m_peer->waitForFrames(kPingRequest, 1));
    }

    pelgar_server_control_executor_impl::ClientConnection* connection() const
    {
        return m_executor->findChild<pelgar_server_control_executor_impl::ClientConnection*>();
    }

    // A message handled as if it had just been read from the connection.
    void deliver(const pelgar_server_control_protocol::NetworkMessage& message)
    {
        emit m_executor->incomingMessage(&message);
    }

    void TearDown() override
    {
        m_executor.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<Peer> m_peer;
    std::unique_ptr<Executor> m_executor;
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

TEST_F(ControlExecutorTest, GivesUpAConnectThatHangs)
{
    HangingListener listener;
    ASSERT_NE(listener.port(), 0);
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    startExecutor(HostPort(QStringLiteral("127.0.0.1"), listener.port()));
    ASSERT_TRUE(runUntil([&] { return log.texts(QtDebugMsg).filter("Connecting to: ").size() >= 2; }, 60000));
    // The deadline counts from the attempt; the next one follows at least a second later.
    EXPECT_GE(clock.elapsed(), ClientConnection::kHandshakeTimeoutMs);
    EXPECT_TRUE(log.texts(QtWarningMsg)
                    .contains(QStringLiteral("The control server has not completed the TLS handshake within 10 s; "
                                             "dropping the connection to 127.0.0.1:%1 and making it again.")
                                  .arg(listener.port())))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(logContains(log, QtDebugMsg, "Socket Connected to: "));
}

TEST_F(ControlExecutorTest, WatchesTheSilenceOfAControlServerOnlyOnceItAnswersPings)
{
    // Short pings: the silence allowed is two of them.
    const int pingIntervalMs = 2000;
    connectToPeer(pingIntervalMs);
    // Pings that go unanswered for twice the silence allowed keep the connection.
    ASSERT_TRUE(m_peer->waitForFrames(kPingRequest, 5, 60000));
    EXPECT_EQ(m_peer->count("connected"), 1);
    // Answered, each restarts the watch.
    m_peer->setAnsweringPings(true);
    ASSERT_TRUE(m_peer->waitForFrames(kPingRequest, 10, 60000));
    EXPECT_EQ(m_peer->count("connected"), 1);

    LogCapture log;
    m_peer->setAnsweringPings(false);
    ASSERT_TRUE(m_peer->waitForCount("connected", 2, 60000));
    EXPECT_TRUE(logContains(log, QtWarningMsg, "The control server, which answers pings, has sent nothing for 4 s"))
        << log.texts().join('\n').toStdString();
    // A new connection starts unwatched.
    const int pingsBefore = int(m_peer->frames(kPingRequest).size());
    ASSERT_TRUE(m_peer->waitForFrames(kPingRequest, pingsBefore + 3, 60000));
    EXPECT_EQ(m_peer->count("connected"), 2);
}

TEST_F(ControlExecutorTest, DropsAControlServerThatAsksWithoutReading)
{
    connectToPeer();
    // What waits for the peer, looked at after each frame it sent has been answered.
    qint64 mostWaiting = 0;
    qint64 frames = 0;
    EventLoopPasses passes;
    QObject::connect(connection(), &ClientConnection::incomingMessage, &passes, [&] {
        ++frames;
        passes.count();
        if (auto* socket = connection()->findChild<QSslSocket*>()) {
            mostWaiting = std::max(mostWaiting, socket->bytesToWrite() + socket->encryptedBytesToWrite());
        }
    });
    LogCapture log;
    m_peer->flood(initialInfoRequest(5), 1000000);
    // Some 300,000 requests are answered before the bound is reached: minutes under the
    // sanitizers on a loaded machine.
    ASSERT_TRUE(m_peer->waitForCount("connected", 2, 240000));
    EXPECT_TRUE(logContains(log, QtWarningMsg, "more than the 16777216 allowed; dropping the connection to"))
        << log.texts(QtWarningMsg).join('\n').toStdString();
    EXPECT_LE(mostWaiting, ClientConnection::kMaxPendingOutputBytes);
    // Thousands were answered, a bounded number in each pass of the event loop.
    EXPECT_GT(frames, 10 * ClientConnection::kMaxFramesPerTurn);
    EXPECT_LE(passes.mostInOnePass(), 2 * ClientConnection::kMaxFramesPerTurn);

    // The new connection is served.
    m_peer->send({ initialInfoRequest(6) });
    ASSERT_TRUE(runUntil([&] { return answeredRequestIds(*m_peer).contains(6); }));
}

} // namespace
