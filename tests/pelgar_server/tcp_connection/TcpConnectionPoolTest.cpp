// Connections on the pool's threads, real sockets on 127.0.0.1, and a processor on the
// test's (main) thread.
#include "TcpConnectionPool.h"

#include "TcpConnection.h"
#include "TcpSocketWorker.h"
#include "TcpSocketWorkerThread.h"
#include "TcpTestSupport.h"

#include "EventLoopWait.h"
#include "HandshakeRequest.h"
#include "HandshakeResponse.h"
#include "LogCapture.h"
#include "PingRequest.h"
#include "PingResponse.h"
#include "TestPrinters.h"
#include "UdpCryptKeyChangedEvent.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace tcp_connection_pool_test {

using namespace client_server_protocol;
using tcp_connection_impl::TcpSocketWorker;
using tcp_connection_impl::TcpSocketWorkerThread;
using tcp_test::ping;
using tcp_test::TestClient;
using tcp_test::TestServer;

// A received message as the processor keeps it: its text, the connection and the thread.
struct Received {
    QString text;
    TcpConnection* connection;
    QThread* thread;
};

class TcpConnectionPoolTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        server = std::make_unique<TestServer>(isTls());
        pool = std::make_unique<TcpConnectionPool>();
        QObject::connect(pool.get(), &TcpConnectionPool::networkMessage, pool.get(),
            [this](const NetworkMessage& message, TcpConnection* sender) {
                received.append({ message.toString(), sender, QThread::currentThread() });
            });
    }

    bool isTls() const { return GetParam(); }

    // A client whose server side has become a connection of the pool.
    struct Connected {
        std::unique_ptr<TestClient> client;
        QPointer<TcpConnection> connection;
        QTcpSocket* socket = nullptr;
    };
    Connected connect()
    {
        Connected connected;
        connected.client = std::make_unique<TestClient>(isTls(), server->port());
        EXPECT_TRUE(connected.client->isConnected());
        connected.socket = server->takeAccepted();
        EXPECT_NE(connected.socket, nullptr);
        if (connected.socket != nullptr) {
            TcpConnection* created = nullptr;
            const QMetaObject::Connection wiring = QObject::connect(pool.get(), &TcpConnectionPool::connectionCreated,
                pool.get(), [&created](TcpConnection* connection) { created = connection; });
            pool->createConnection(connected.socket);
            QObject::disconnect(wiring);
            connected.connection = created;
        }
        return connected;
    }

    tcp_test::FrozenGreenClock clock;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<TcpConnectionPool> pool;
    QList<Received> received;
};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TcpConnectionPoolTest, testing::Bool(), tcp_test::plainOrTls);

// New sockets go to the thread with the fewest in reception; a reception ends with the last
// copy of its token.
TEST(TcpSocketWorkerThreadTest, SocketsInReceptionSteerTheNextOne)
{
    const QList<TcpSocketWorkerThread*>& threads = TcpSocketWorkerThread::pool();
    for (TcpSocketWorkerThread* spared : threads) {
        std::vector<std::shared_ptr<void>> tokens;
        for (TcpSocketWorkerThread* thread : threads) {
            if (thread != spared) {
                tokens.push_back(thread->beginReception());
            }
        }
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(TcpSocketWorkerThread::leastBusyThread(), spared);
        }
    }
    std::shared_ptr<void> token = threads.first()->beginReception();
    std::shared_ptr<void> copy = token;
    token.reset();
    EXPECT_EQ(threads.first()->receptionCount(), 1);
    copy.reset();
    for (TcpSocketWorkerThread* thread : threads) {
        EXPECT_EQ(thread->receptionCount(), 0);
    }
}

// The road of one request: the socket is served on a pool thread, the message reaches the
// processor on the main thread from its connection, and the answer goes back compressed
// because the handshake allowed it.
TEST_P(TcpConnectionPoolTest, RequestAndAnswerTravelThroughAPoolThread)
{
    Connected c = connect();
    ASSERT_TRUE(c.connection);
    EXPECT_EQ(TcpSocketWorkerThread::pool().size(), std::max(1, QThread::idealThreadCount()));
    EXPECT_TRUE(TcpSocketWorkerThread::pool().contains(c.socket->thread()));
    EXPECT_EQ(c.connection->peerAddress().toString(), "127.0.0.1");
    EXPECT_EQ(c.connection->connectionId().size(), 16);
    EXPECT_EQ(c.connection->clientProtocolVersion(), -1);
    EXPECT_EQ(pool->connectionById(c.connection->connectionId()), c.connection.data());

    const qint16 mark = qint16(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
    const HandshakeRequest request(5, 21, HostPort("127.0.0.1", server->port()), FlatSet<qint16> { 1, 2, mark });
    c.client->sendMessage(request);
    c.client->sendMessage(ping(6));
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.at(0).text, request.toString());
    EXPECT_EQ(received.at(1).text, ping(6).toString());
    for (const Received& r : std::as_const(received)) {
        EXPECT_EQ(r.connection, c.connection.data());
        EXPECT_EQ(r.thread, QThread::currentThread());
    }

    const HandshakeResponse answer(5, ResponseError(), 21, 21, HostPort(), QByteArray(600, 's'), FlatSet<qint16> { 1 });
    c.connection->sendToClientWithDeletion(new HandshakeResponse(answer));
    ASSERT_TRUE(c.client->waitForPayloads(1));
    EXPECT_TRUE(tcp_test::isCompressedPayload(c.client->payloads.at(0)));
    EXPECT_EQ(TestClient::decode(c.client->payloads.at(0))->toString(), answer.toString());
}

// Sessions index their connections most recently bound first; binding is refused when it
// would change nothing or change the session.
TEST_P(TcpConnectionPoolTest, SessionIndexAndBinding)
{
    Connected first = connect();
    Connected second = connect();
    ASSERT_TRUE(first.connection && second.connection);
    QList<TcpConnection*> bound;
    QObject::connect(pool.get(), &TcpConnectionPool::userSessionIdSet, pool.get(),
        [&bound](TcpConnection* connection) { bound.append(connection); });

    const QByteArray session(32, 's');
    first.connection->setUserSessionId(session);
    second.connection->setUserSessionId(session);
    EXPECT_EQ(bound, QList<TcpConnection*>({ first.connection.data(), second.connection.data() }));
    EXPECT_EQ(pool->connectionsByUserSessionId(session),
        TcpConnectionList({ second.connection.data(), first.connection.data() }));
    EXPECT_EQ(pool->lastBoundConnectionByUserSessionId(session), second.connection.data());
    EXPECT_TRUE(pool->connectionsByUserSessionId(QByteArray(32, 'x')).isEmpty());
    EXPECT_EQ(pool->lastBoundConnectionByUserSessionId(QByteArray(32, 'x')), nullptr);
    EXPECT_TRUE(pool->connectionsByUserSessionId(QByteArray()).isEmpty());
    EXPECT_EQ(pool->connectionById(QByteArray(16, '\0')), nullptr);

    struct Refusal {
        QByteArray id;
        QString log;
    };
    const QList<Refusal> refusals {
        { QByteArray(), "The userSessionId is empty." },
        { session, "The userSessionId is already set to this value." },
        { QByteArray(32, 'o'), "Attempt to change an already set m_userSessionId." },
    };
    for (const Refusal& refusal : refusals) {
        LogCapture log;
        first.connection->setUserSessionId(refusal.id);
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { refusal.log });
        EXPECT_EQ(first.connection->userSessionId(), session);
    }
    EXPECT_EQ(bound.size(), 2);
    EXPECT_EQ(pool->connectionsByUserSessionId(session).size(), 2);
}

// A disconnected connection stays findable until its deferred deletion; then the pool says
// so first, still holding it, unregisters it, and says that it is gone.
TEST_P(TcpConnectionPoolTest, DisconnectEndsTheConnectionInOrder)
{
    Connected stays = connect();
    Connected leaves = connect();
    ASSERT_TRUE(stays.connection && leaves.connection);
    const QByteArray session(32, 'z');
    leaves.connection->setUserSessionId(session);
    const QByteArray id = leaves.connection->connectionId();

    QStringList events;
    QObject::connect(leaves.connection, &TcpConnection::disconnectedFromHost, pool.get(), [&](TcpConnection* c) {
        events.append(QStringLiteral("disconnected found=%1").arg(pool->connectionById(id) == c));
    });
    QObject::connect(pool.get(), &TcpConnectionPool::connectionIsAboutToBeDestroyed, pool.get(), [&](TcpConnection* c) {
        events.append(QStringLiteral("aboutToBeDestroyed found=%1 inSession=%2 count=%3")
                          .arg(pool->connectionById(id) == c)
                          .arg(pool->connectionsByUserSessionId(session).contains(c))
                          .arg(pool->connectionCount()));
    });
    QObject::connect(pool.get(), &TcpConnectionPool::connectionDestroyed, pool.get(), [&] {
        events.append(QStringLiteral("destroyed found=%1 inSession=%2 count=%3")
                          .arg(pool->connectionById(id) != nullptr)
                          .arg(!pool->connectionsByUserSessionId(session).isEmpty())
                          .arg(pool->connectionCount()));
    });

    leaves.client->socket().disconnectFromHost();
    ASSERT_TRUE(runUntil([&] { return leaves.connection.isNull(); }));
    EXPECT_EQ(events,
        QStringList({ "disconnected found=1", "aboutToBeDestroyed found=1 inSession=1 count=2",
            "destroyed found=0 inSession=0 count=1" }));
    EXPECT_TRUE(stays.connection);
}

// Connections have no parent: the pool deletes those left when it goes, and tells nobody of
// their end through itself.
TEST_P(TcpConnectionPoolTest, AStoppingPoolDeletesTheConnectionsLeft)
{
    Connected first = connect();
    Connected second = connect();
    ASSERT_TRUE(first.connection && second.connection);
    EXPECT_EQ(first.connection->parent(), nullptr);
    int destroyed = 0;
    QObject::connect(pool.get(), &TcpConnectionPool::connectionDestroyed, [&destroyed] { ++destroyed; });
    pool.reset();
    EXPECT_TRUE(first.connection.isNull());
    EXPECT_TRUE(second.connection.isNull());
    EXPECT_EQ(destroyed, 0);
}

// A connection whose client says nothing for 31,500 ms is closed and removed.
TEST_P(TcpConnectionPoolTest, SilentClientIsDisconnected)
{
    Connected c = connect();
    ASSERT_TRUE(c.connection);
    c.client->sendMessage(ping(1));
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
    tcp_test::FrozenGreenClock::advance(31600);
    ASSERT_TRUE(c.client->waitForDisconnected());
    ASSERT_TRUE(runUntil([&] { return c.connection.isNull(); }));
    EXPECT_EQ(pool->connectionCount(), 0);
}

// A peer that leaves in the middle of a frame: the connection goes, no message comes.
TEST_P(TcpConnectionPoolTest, PeerLeavingMidFrameEndsTheConnection)
{
    Connected c = connect();
    ASSERT_TRUE(c.connection);
    c.client->send(tcp_test::frameOf(ping(1)).left(25));
    c.client->socket().disconnectFromHost();
    ASSERT_TRUE(runUntil([&] { return c.connection.isNull(); }));
    EXPECT_TRUE(received.isEmpty());
}

// Deleting a connection while its messages are queued to it, and while messages to send are
// queued to its worker, loses none of them to a leak (the sanitizer build proves it) and
// closes the socket.
TEST_P(TcpConnectionPoolTest, ConnectionDeletedWithMessagesOnTheirWay)
{
    Connected c = connect();
    ASSERT_TRUE(c.connection);
    QByteArray burst;
    for (int i = 0; i < 200; ++i) {
        burst += tcp_test::frameOf(ping(i));
    }
    c.client->send(burst);
    for (int i = 0; i < 50; ++i) {
        c.connection->sendToClientWithDeletion(new PingResponse(i, 0, 0));
    }
    // Without this thread's event loop the worker reads the burst and queues its messages here.
    QThread::msleep(200);
    delete c.connection.data();
    EXPECT_EQ(pool->connectionCount(), 0);
    ASSERT_TRUE(c.client->waitForDisconnected());
    EXPECT_TRUE(received.isEmpty());
}

// What connections hand over is handled in turns, a message each, in slices of the main thread
// with its event loop served between them: one connection's hundreds of requests hold another's
// back by a round of theirs, and the thread's timers run between the slices.
TEST_P(TcpConnectionPoolTest, ConnectionsAreHandledInTurnsInSlicesOfTheMainThread)
{
    Connected flood = connect();
    Connected colleague = connect();
    ASSERT_TRUE(flood.connection && colleague.connection);
    // The colleague's worker (its socket's parent) tells on its own thread when it has handed the
    // request over, so that the flood is held until then however the threads are scheduled.
    auto* colleagueWorker = qobject_cast<TcpSocketWorker*>(colleague.socket->parent());
    ASSERT_NE(colleagueWorker, nullptr);
    std::atomic<bool> isColleagueHandedOver = false;
    QObject::connect(
        colleagueWorker, &TcpSocketWorker::networkMessageCreated, colleagueWorker,
        [&isColleagueHandedOver] { isColleagueHandedOver = true; }, Qt::DirectConnection);
    int floodHandled = 0;
    int colleagueAt = -1;
    int timerAt = -1;
    QObject::connect(
        pool.get(), &TcpConnectionPool::networkMessage, pool.get(), [&](const NetworkMessage&, TcpConnection* sender) {
            if (sender != flood.connection.data()) {
                colleagueAt = floodHandled;
                return;
            }
            if (floodHandled == 0) {
                QTimer::singleShot(0, pool.get(), [&] { timerAt = floodHandled; });
                // Sent and waited for without this thread's event loop, which must not turn in a slice.
                colleague.client->sendMessage(ping(1));
                QSslSocket& socket = colleague.client->socket();
                const QDeadlineTimer deadline(kGenerousWaitMs);
                while (!isColleagueHandedOver && !deadline.hasExpired()) {
                    if (socket.bytesToWrite() > 0) {
                        socket.waitForBytesWritten(10);
                    } else {
                        QThread::yieldCurrentThread();
                    }
                }
            }
            ++floodHandled;
            // Each of them costs the main thread a while, on the clock its slices are measured on.
            tcp_test::FrozenGreenClock::advance(2);
        });
    const int floodCount = 300;
    QByteArray burst;
    for (int i = 0; i < floodCount; ++i) {
        burst += tcp_test::frameOf(ping(i));
    }
    flood.client->send(burst);
    ASSERT_TRUE(runUntil([&] { return floodHandled == floodCount && colleagueAt >= 0; }, 60000));
    EXPECT_TRUE(isColleagueHandedOver);
    EXPECT_LT(colleagueAt, floodCount / 2);
    EXPECT_GE(timerAt, 0);
    EXPECT_LT(timerAt, floodCount / 2);
}

// A client that pipelines requests with large answers and reads none of them has only a few of
// them made while it does not read: the rest wait, unread, so that it is not closed for the
// answers it asked for. Once it reads, it gets every answer, in order.
TEST_P(TcpConnectionPoolTest, AClientThatDoesNotReadItsAnswersHasFewMade)
{
    Connected reader = connect();
    Connected colleague = connect();
    ASSERT_TRUE(reader.connection && colleague.connection);
    int handled = 0;
    bool isColleagueAnswered = false;
    QObject::connect(
        pool.get(), &TcpConnectionPool::networkMessage, pool.get(), [&](const NetworkMessage&, TcpConnection* sender) {
            if (sender == reader.connection.data()) {
                ++handled;
                sender->sendToClientWithDeletion(new UdpCryptKeyChangedEvent(QByteArray(1024 * 1024, char(handled))));
            } else {
                isColleagueAnswered = true;
            }
        });
    reader.client->socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    reader.client->pauseReading();
    const int requestCount = 64;
    QByteArray requests;
    for (int i = 0; i < requestCount; ++i) {
        requests += tcp_test::frameOf(ping(i));
    }
    reader.client->send(requests);
    ASSERT_TRUE(runUntil([&] { return handled >= 2; }, 60000));
    colleague.client->sendMessage(ping(1));
    ASSERT_TRUE(runUntil([&] { return isColleagueAnswered; }, 60000));
    EXPECT_LT(handled, requestCount);

    reader.client->resumeReading();
    ASSERT_TRUE(reader.client->waitForPayloads(requestCount, 120000));
    EXPECT_EQ(handled, requestCount);
    for (int i = 0; i < requestCount; ++i) {
        const std::unique_ptr<NetworkMessage> answer = TestClient::decode(reader.client->payloads.at(i));
        ASSERT_NE(answer, nullptr);
        ASSERT_EQ(answer->type(), NetworkMessageType::UdpCryptKeyChangedEvent);
        EXPECT_EQ(static_cast<const UdpCryptKeyChangedEvent&>(*answer).udpCryptKey().at(0), char(i + 1));
    }
    EXPECT_TRUE(reader.connection);
}

// Shutting down with connections open ends every one of them; the sanitizer build proves
// that no worker, socket or message is left behind.
TEST_P(TcpConnectionPoolTest, ShutdownWithConnectionsOpen)
{
    std::vector<Connected> clients;
    for (int i = 0; i < 12; ++i) {
        clients.push_back(connect());
        ASSERT_TRUE(clients.back().connection);
        clients.back().client->sendMessage(ping(i));
        clients.back().connection->sendToClient(ping(i));
    }
    ASSERT_TRUE(runUntil([&] { return received.size() == 12; }));
    pool.reset();
    for (Connected& c : clients) {
        EXPECT_TRUE(c.connection.isNull());
        ASSERT_TRUE(c.client->waitForDisconnected());
    }
}

} // namespace tcp_connection_pool_test
