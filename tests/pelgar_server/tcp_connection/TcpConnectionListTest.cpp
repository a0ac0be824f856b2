#include "TcpConnectionList.h"

#include "TcpConnection.h"
#include "TcpTestSupport.h"

#include "ArgList.h"
#include "EventLoopWait.h"
#include "FlatSet.h"
#include "HandshakeRequest.h"
#include "HostPort.h"
#include "LogCapture.h"
#include "NetworkMessage.h"
#include "OutgoingNetworkMessage.h"
#include "PingRequest.h"
#include "ServerErrorEvent.h"
#include "TestPrinters.h"

#include <QHash>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>

namespace tcp_connection_list_test {

using namespace client_server_protocol;
using tcp_test::ping;
using tcp_test::TestClient;
using tcp_test::TestServer;

// Connections whose sockets never connected: enough for the list's own logic.
class TcpConnectionListTest : public testing::Test {
protected:
    TcpConnection* make(int version, const QByteArray& session = QByteArray())
    {
        auto* connection = new TcpConnection(new QTcpSocket(), &owner);
        connection->setClientProtocolVersion(version);
        if (!session.isEmpty()) {
            connection->setUserSessionId(session);
        }
        return connection;
    }

    QObject owner;
};

TEST_F(TcpConnectionListTest, SelectionByVersionSkipsNullsAndRepeats)
{
    TcpConnection* v21 = make(21);
    TcpConnection* noHandshake = make(-1);
    TcpConnection* v0 = make(0);
    TcpConnection* vMax = make(32767);
    TcpConnection* v20 = make(20);
    const TcpConnectionList list { v21, nullptr, noHandshake, v21, v0, vMax, v20, noHandshake };

    struct Case {
        short minimum;
        short maximum;
        TcpConnectionList expected;
    };
    const QList<Case> cases {
        { 0, 32767, { v21, v0, vMax, v20 } },
        { 21, 21, { v21 } },
        { -1, -1, { noHandshake } },
        { 22, 32766, {} },
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(list.allByClientProtocolVersionRange(c.minimum, c.maximum), c.expected) << c.minimum;
        QStringList expectedLog { "The nullptr encountered while a Connection* expected." };
        // A repeat is reported only for a connection already taken.
        if (c.expected.contains(v21)) {
            expectedLog.append("Duplicate connection encountered. Ignored.");
        }
        if (c.expected.contains(noHandshake)) {
            expectedLog.append("Duplicate connection encountered. Ignored.");
        }
        EXPECT_EQ(log.texts(QtCriticalMsg), expectedLog) << c.minimum;
    }
}

TEST_F(TcpConnectionListTest, RemovingASessionRemovesItsConnectionsAndNulls)
{
    const QByteArray mine(32, 'm');
    TcpConnection* a = make(21, mine);
    TcpConnection* b = make(21, QByteArray(32, 'o'));
    TcpConnection* unbound = make(21);
    TcpConnectionList list { a, nullptr, b, a, unbound };
    LogCapture log;
    list.removeAllByUserSessionId(mine);
    EXPECT_EQ(list, TcpConnectionList({ b, unbound }));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "The nullptr encountered while a Connection* expected." });
}

// A list send reaches each connection that completed its handshake, once; the others get
// nothing.
TEST(TcpConnectionListSendTest, SendReachesOnlyConnectionsWithAHandshake)
{
    tcp_test::FrozenGreenClock clock;
    TestServer server(false);
    QObject owner;
    std::vector<std::unique_ptr<TestClient>> clients;
    QList<TcpConnection*> connections;
    for (const int version : { 21, -1, 32767 }) {
        clients.push_back(std::make_unique<TestClient>(false, server.port()));
        QTcpSocket* socket = server.takeAccepted();
        ASSERT_NE(socket, nullptr);
        connections.append(new TcpConnection(socket, &owner));
        connections.last()->setClientProtocolVersion(version);
    }
    const ServerErrorEvent event(QStringLiteral("Permission denied."));
    const TcpConnectionList list { connections.at(0), connections.at(1), connections.at(2), connections.at(0) };
    {
        LogCapture log;
        list.sendToClient(event);
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Duplicate connection encountered. Ignored." });
    }
    EXPECT_EQ(event.toString(), ServerErrorEvent(QStringLiteral("Permission denied.")).toString());

    // Then a message of its own to each, which must be the next one that each receives.
    const PingRequest probe(77, 0, 0);
    for (TcpConnection* connection : std::as_const(connections)) {
        connection->sendToClient(probe);
    }
    const QList<int> expectedCounts { 2, 1, 2 };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(clients.at(i)->waitForPayloads(expectedCounts.at(i))) << i;
        runFor(20);
        ASSERT_EQ(clients.at(i)->payloads.size(), expectedCounts.at(i)) << i;
        EXPECT_EQ(TestClient::decode(clients.at(i)->payloads.last())->toString(), probe.toString()) << i;
        if (expectedCounts.at(i) == 2) {
            EXPECT_EQ(TestClient::decode(clients.at(i)->payloads.first())->toString(), event.toString()) << i;
        }
    }
}

// A presence change waits for its own flush, not for an urgent fan-out's to another connection
// of its thread: otherwise a login wave, whose logins each send their session an urgent event,
// would write to every connection at every login.
TEST(TcpConnectionListSendTest, AnUnhurriedFrameWaitsForItsOwnFlushNotForAnUrgentOne)
{
    tcp_test::FrozenGreenClock clock;
    TestServer server(false);
    QObject owner;
    std::vector<std::unique_ptr<TestClient>> clients;
    QList<TcpConnection*> connections;
    // Two connections on one worker thread; there are no more threads than connections made.
    QHash<const void*, qsizetype> firstOfThread;
    qsizetype waiting = -1;
    qsizetype urgent = -1;
    while (urgent < 0) {
        clients.push_back(std::make_unique<TestClient>(false, server.port()));
        QTcpSocket* socket = server.takeAccepted();
        ASSERT_NE(socket, nullptr);
        auto* connection = new TcpConnection(socket, &owner);
        connection->setClientProtocolVersion(21);
        connections.append(connection);
        const auto found = firstOfThread.constFind(connection->workerThread());
        if (found == firstOfThread.constEnd()) {
            firstOfThread.insert(connection->workerThread(), connections.size() - 1);
        } else {
            waiting = found.value();
            urgent = connections.size() - 1;
        }
    }
    const ServerErrorEvent presence(QStringLiteral("unhurried"));
    const ServerErrorEvent event(QStringLiteral("urgent"));
    TcpConnectionList { connections.at(waiting) }.sendToClient(presence, true);
    TcpConnectionList { connections.at(urgent) }.sendToClient(event);
    ASSERT_TRUE(clients.at(urgent)->waitForPayloads(1));
    // The frozen clock holds the unhurried flush: only the urgent one could have written it.
    runFor(50);
    EXPECT_TRUE(clients.at(waiting)->payloads.isEmpty());

    ASSERT_TRUE(
        tcp_test::FrozenGreenClock::advanceUntil(100, [&] { return !clients.at(waiting)->payloads.isEmpty(); }));
    EXPECT_EQ(TestClient::decode(clients.at(waiting)->payloads.first())->toString(), presence.toString());
    EXPECT_EQ(TestClient::decode(clients.at(urgent)->payloads.first())->toString(), event.toString());
}

// Nor does the socket's report of an earlier write take it along: that would write each frame
// of a burst on its own, in the event-loop pass after the write before it.
TEST(TcpConnectionListSendTest, AnUnhurriedFrameWaitsForItsOwnFlushAfterAWriteOfItsConnection)
{
    tcp_test::FrozenGreenClock clock;
    TestServer server(true);
    QObject owner;
    TestClient client(true, server.port());
    ASSERT_TRUE(client.isConnected());
    QTcpSocket* socket = server.takeAccepted();
    ASSERT_NE(socket, nullptr);
    auto* connection = new TcpConnection(socket, &owner);
    connection->setClientProtocolVersion(21);
    const ServerErrorEvent presence(QStringLiteral("unhurried"));
    connection->sendToClient(ping(77));
    TcpConnectionList { connection }.sendToClient(presence, true);
    ASSERT_TRUE(client.waitForPayloads(1));
    runFor(50);
    EXPECT_EQ(client.payloads.size(), 1);

    ASSERT_TRUE(tcp_test::FrozenGreenClock::advanceUntil(100, [&] { return client.payloads.size() == 2; }));
    EXPECT_EQ(TestClient::decode(client.payloads.at(0))->toString(), ping(77).toString());
    EXPECT_EQ(TestClient::decode(client.payloads.at(1))->toString(), presence.toString());
}

// A presence change held for its flush still goes ahead of what the connection is sent after it.
TEST(TcpConnectionListSendTest, AHeldUnhurriedFrameGoesAheadOfTheConnectionsNextMessage)
{
    tcp_test::FrozenGreenClock clock;
    TestServer server(false);
    QObject owner;
    TestClient client(false, server.port());
    QTcpSocket* socket = server.takeAccepted();
    ASSERT_NE(socket, nullptr);
    auto* connection = new TcpConnection(socket, &owner);
    connection->setClientProtocolVersion(21);
    const ServerErrorEvent presence(QStringLiteral("unhurried"));
    TcpConnectionFanOut({ connection }).send(OutgoingNetworkMessage::copyOf(presence, true));
    connection->sendToClient(ping(77));
    ASSERT_TRUE(client.waitForPayloads(2));
    EXPECT_EQ(TestClient::decode(client.payloads.at(0))->toString(), presence.toString());
    EXPECT_EQ(TestClient::decode(client.payloads.at(1))->toString(), ping(77).toString());
}

// A connection whose socket its worker has seen go is left out of a fan-out made after that, even
// before the close reaches the main thread: in a mass disconnect nothing is built or queued for it.
TEST(TcpConnectionListSendTest, AFanOutLeavesOutAConnectionWhoseSocketHasGone)
{
    tcp_test::FrozenGreenClock clock;
    TestServer server(false);
    QObject owner;
    std::vector<std::unique_ptr<TestClient>> clients;
    TcpConnectionList connections;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(std::make_unique<TestClient>(false, server.port()));
        QTcpSocket* socket = server.takeAccepted();
        ASSERT_NE(socket, nullptr);
        connections.append(new TcpConnection(socket, &owner));
        connections.last()->setClientProtocolVersion(21);
    }
    TcpConnection* gone = connections.at(1);
    EXPECT_FALSE(TcpConnectionFanOut({ gone }).isEmpty());
    clients.at(1).reset();
    ASSERT_TRUE(runUntil([gone] { return gone->isClosed(); }));
    EXPECT_TRUE(TcpConnectionFanOut({ gone }).isEmpty());
    const TcpConnectionFanOut fanOut(connections);
    ASSERT_FALSE(fanOut.isEmpty());
    fanOut.send(OutgoingNetworkMessage::copyOf(ServerErrorEvent(QStringLiteral("left")), false));
    ASSERT_TRUE(clients.at(0)->waitForPayloads(1));
    EXPECT_EQ(TestClient::decode(clients.at(0)->payloads.first())->toString(),
        ServerErrorEvent(QStringLiteral("left")).toString());
}

// A type number that names no message class cannot be copied; sending it must log and go on.
class UncopyableEvent : public NetworkMessage {
public:
    UncopyableEvent()
        : NetworkMessage(NetworkMessageType::Unknown, false)
    {
    }
    ArgList toArgs() const override { return ArgList(); }
    QString toString() const override { return QStringLiteral("UncopyableEvent[]"); }
};

// One copy serves the whole list, so the failure is logged once; a list without a connection
// that completed its handshake does not even try.
TEST_F(TcpConnectionListTest, AMessageThatCannotBeCopiedIsLoggedOnceAndSentToNobody)
{
    const QString failure = QStringLiteral("Cannot send Unknown: it cannot be copied.");
    const TcpConnectionList list { make(21), make(21), make(-1) };
    LogCapture log;
    list.sendToClient(UncopyableEvent());
    EXPECT_EQ(log.texts(QtCriticalMsg).filter(failure).size(), 1);
    TcpConnectionList({ make(-1) }).sendToClient(UncopyableEvent());
    EXPECT_EQ(log.texts(QtCriticalMsg).filter(failure).size(), 1);
}

// Counts the encodings of its body: each one is a wire form being made.
class CountedServerErrorEvent : public ServerErrorEvent {
public:
    CountedServerErrorEvent(const QString& text, std::atomic<int>* encodings)
        : ServerErrorEvent(text)
        , m_encodings(encodings)
    {
    }
    ArgList toArgs() const override
    {
        ++*m_encodings;
        return ServerErrorEvent::toArgs();
    }

private:
    std::atomic<int>* m_encodings;
};

// One shared object reaches connections served by workers on several threads: a client whose
// handshake allows compression gets the compressed frame, every other one the plain frame, and
// each form is encoded once however many connections need it. The list send skips the
// connection without a handshake; sending to each connection does not. Either is batched per
// worker thread and still reaches each connection before what is sent to it afterwards.
TEST(TcpConnectionSharedSendTest, EachWireFormIsMadeOnceForAllConnections)
{
    enum Peer { Compressing, Plain, PlainWithoutHandshakeMessage, NoHandshake };
    struct Case {
        const char* name;
        bool isListSend;
        QList<Peer> peers;
        QList<Peer> receivers;
        int encodings;
    };
    const QList<Case> cases {
        { "list send", true, { Compressing, Plain, PlainWithoutHandshakeMessage, NoHandshake },
            { Compressing, Plain, PlainWithoutHandshakeMessage }, 2 },
        { "send to each", false, { Compressing, Plain, PlainWithoutHandshakeMessage, NoHandshake },
            { Compressing, Plain, PlainWithoutHandshakeMessage, NoHandshake }, 2 },
        { "list send, nobody compresses", true, { Plain, PlainWithoutHandshakeMessage, NoHandshake },
            { Plain, PlainWithoutHandshakeMessage }, 1 },
    };
    const qint16 mark = qint16(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
    // Far above the 256 bytes from which a body is compressed.
    const QString text = QStringLiteral("Permission denied. ").repeated(40);
    const QByteArray plainPayload = ServerErrorEvent(text).toByteArray(false);

    tcp_test::FrozenGreenClock clock;
    TestServer server(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject owner;
        std::vector<std::unique_ptr<TestClient>> clients;
        TcpConnectionList connections;
        for (const Peer peer : c.peers) {
            clients.push_back(std::make_unique<TestClient>(false, server.port()));
            QTcpSocket* socket = server.takeAccepted();
            ASSERT_NE(socket, nullptr);
            auto* connection = new TcpConnection(socket, &owner);
            if (peer == Compressing || peer == Plain) {
                int handshakes = 0;
                const QMetaObject::Connection counting = QObject::connect(
                    connection, &TcpConnection::networkMessage, &owner, [&handshakes] { ++handshakes; });
                const FlatSet<qint16> types = peer == Compressing ? FlatSet<qint16> { 1, mark } : FlatSet<qint16> { 1 };
                clients.back()->sendMessage(HandshakeRequest(1, 21, HostPort("127.0.0.1", 1), types));
                // Past this the worker has made its choice; what is sent now follows it.
                ASSERT_TRUE(runUntil([&handshakes] { return handshakes == 1; }));
                QObject::disconnect(counting);
            }
            connection->setClientProtocolVersion(peer == NoHandshake ? -1 : 21);
            connections.append(connection);
        }

        std::atomic<int> encodings = 0;
        const SharedOutgoingNetworkMessage message
            = OutgoingNetworkMessage::make(CountedServerErrorEvent(text, &encodings));
        if (c.isListSend) {
            connections.sendSharedToClient(message);
        } else {
            connections.sendSharedToEach(message);
        }
        // A probe behind it on every connection shows who got the message and who did not.
        for (TcpConnection* connection : std::as_const(connections)) {
            connection->sendToClient(ping(77));
        }
        for (qsizetype i = 0; i < c.peers.size(); ++i) {
            const Peer peer = c.peers.at(i);
            TestClient& client = *clients.at(i);
            const int expectedCount = c.receivers.contains(peer) ? 2 : 1;
            ASSERT_TRUE(client.waitForPayloads(expectedCount)) << i;
            EXPECT_EQ(TestClient::decode(client.payloads.last())->toString(), ping(77).toString()) << i;
            if (expectedCount == 1) {
                continue;
            }
            const QByteArray& payload = client.payloads.first();
            if (peer == Compressing) {
                EXPECT_TRUE(tcp_test::isCompressedPayload(payload)) << i;
                EXPECT_EQ(TestClient::decode(payload)->toString(), ServerErrorEvent(text).toString()) << i;
            } else {
                EXPECT_EQ(payload, plainPayload) << i;
            }
        }
        EXPECT_EQ(encodings, c.encodings);
    }
}

} // namespace tcp_connection_list_test
