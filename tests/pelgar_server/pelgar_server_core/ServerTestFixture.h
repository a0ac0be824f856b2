/*
 * Gives server tests a fixture that runs a real server over a real engine and database file.
 * Set-up picks one database path and opens the engine on it; the server is started separately and
 * holds a plain pointer to that engine, so it has to be stopped before the engine closes.
 * Reopening the engine on the same path lets a test see what was stored. Client helpers join a
 * loopback socket pair to the running server's connection pool, so they need a started server.
 */
#pragma once

#include "Engine.h"
#include "EventLoopWait.h"
#include "HostPort.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "PushNotificationOptions.h"
#include "Room.h"
#include "RoomEngine.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerPropertyEngine.h"
#include "SslCertificateGenerator.h"
#include "TcpConnection.h"
#include "TcpConnectionPool.h"
#include "TcpTestSupport.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <list>
#include <memory>

namespace server_test {

// A self-signed certificate made once per test process: generating an RSA key for every
// database would cost seconds each time.
inline const SelfSignedSslCertificateOptions& storedTestCertificate()
{
    // The lambda runs on the first call and the static lives until the process ends, so the
    // returned reference stays valid for every database opened later.
    static const SelfSignedSslCertificateOptions options = [] {
        const SslCertificateAndKey pair = SslCertificateGenerator::createSelfSigned();
        return SelfSignedSslCertificateOptions(pair.certificate().toPem(), pair.key().toPem());
    }();
    return options;
}

// Attachment files go to a fresh scratch folder.
inline PelgarServerConfig testConfig(int webApiSessionTimeoutSec = 1800, int mobileSessionTimeoutSec = 86400)
{
    // Port 0 lets the system choose a free port, so test processes running side by side do not
    // collide.
    return PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false,
        test_support::makeScratchDir(QStringLiteral("attachments")), webApiSessionTimeoutSec, mobileSessionTimeoutSec);
}

// A server over the engine of a fresh database, with push notifications off and the stored
// certificate in place; green timers on a clock the test moves.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Chosen once per test and not in openEngine(), so that closing and reopening the engine
        // finds the same file.
        m_databasePath = test_support::makeScratchDir(QStringLiteral("server")) + QStringLiteral("/pelgar.db");
        openEngine();
    }

    void TearDown() override
    {
        // Clients go first, then the server, then the engine that the server points to.
        m_clients.clear();
        m_server.reset();
        closeEngine();
    }

    void openEngine(bool storeCertificate = true)
    {
        // The plain pointer is kept to reach the transaction state and the tables beneath the
        // cache. Each openEngine() replaces it, so do not hold on to an earlier value.
        m_sqliteStorage = new StorageImpl(m_databasePath, nullptr);
        m_engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(m_sqliteStorage, nullptr), nullptr);
        m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
        if (storeCertificate) {
            m_engine->serverPropertyEngine()->setSelfSignedSslCertificateOptions(storedTestCertificate());
        }
        // Commits the property writes above, so a test starts with no transaction pending.
        endTurn();
    }

    void closeEngine()
    {
        // Has to come before the reset, because endTurn() works through the engine's storage and
        // the next engine on this path should find the writes committed.
        endTurn();
        m_engine.reset();
    }

    PelgarServer* startServer(const PelgarServerConfig& config = testConfig())
    {
        // The new server is built before the assignment destroys an old one, so call stopServer()
        // first when one is running.
        m_server = std::make_unique<PelgarServer>(config, m_engine.get(), nullptr);
        return m_server.get();
    }

    void stopServer()
    {
        m_clients.clear();
        m_server.reset();
    }

    // Lets the event loop run until the turn's writes are committed.
    void endTurn()
    {
        // A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(runUntil(
            [this] { return !m_sqliteStorage->statementCache()->transactionAutomator()->isTransactionPending(); }));
    }

    void addUser(qint64 userId, bool isAdmin = false)
    {
        m_engine->userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId), QStringLiteral("hash"),
            UserStatus::Active, isAdmin, UserProperties(), 1000, 1000));
    }

    void addRoom(qint64 roomId, const QList<qint64>& memberIds)
    {
        UserToRoomRelationSet relations;
        for (const qint64 userId : memberIds) {
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
        m_engine->roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("room%1").arg(roomId), RoomProperties(), 2000, 2000),
            relations);
    }

    UserSession* createSession(
        qint64 userId, const ClientType& clientType = ClientType::Windows, const QString& clientDeviceToken = QString())
    {
        return m_server->userSessionPool()->createUserSession(
            userId, generateUserSessionId(), clientType, clientDeviceToken, QString(), QByteArray(), false);
    }

    // A client on a plain loopback socket whose server side is a connection of the server's
    // pool, handshake done unless asked otherwise.
    struct Client {
        std::unique_ptr<tcp_test::TestClient> client;
        // Becomes null by itself when the connection is deleted, so a test can check it after the
        // server side has gone.
        QPointer<TcpConnection> connection;
    };
    Client& connectClient(bool isHandshakeDone = true)
    {
        if (!m_socketSource) {
            m_socketSource = std::make_unique<tcp_test::TestServer>(false);
        }
        auto client = std::make_unique<tcp_test::TestClient>(false, m_socketSource->port());
        EXPECT_TRUE(client->isConnected());
        QTcpSocket* socket = m_socketSource->takeAccepted();
        EXPECT_NE(socket, nullptr);
        TcpConnection* created = nullptr;
        // Without a context object the lambda is called directly by the signal, so a connection
        // announced during createConnection() is in the local variable when that call returns. The
        // wiring is cut afterwards because the lambda refers to that local.
        const QMetaObject::Connection wiring = QObject::connect(m_server->tcpConnectionPool(),
            &TcpConnectionPool::connectionCreated, [&created](TcpConnection* connection) { created = connection; });
        m_server->tcpConnectionPool()->createConnection(socket);
        QObject::disconnect(wiring);
        if (isHandshakeDone && created != nullptr) {
            created->setClientProtocolVersion(1);
        }
        // A std::list does not move its elements, so references returned earlier survive later
        // additions.
        m_clients.push_back({ std::move(client), created });
        return m_clients.back();
    }

    Client& connectClientOf(UserSession* session)
    {
        Client& client = connectClient();
        client.connection->setUserSessionId(session->userSessionId());
        return client;
    }

    // Declared first, so it is destroyed after the engine and the server.
    tcp_test::FrozenGreenClock m_clock;
    QString m_databasePath;
    StorageImpl* m_sqliteStorage = nullptr;
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
    std::unique_ptr<PelgarServer> m_server;
    std::unique_ptr<tcp_test::TestServer> m_socketSource;
    std::list<Client> m_clients;
};

// Users 1 and 2, and the server started.
class TwoUsersServerTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        addUser(1);
        addUser(2);
        startServer();
    }
};

} // namespace server_test
