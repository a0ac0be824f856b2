#include "TcpConnectionList.h"

#include "TcpConnection.h"
#include "TcpTestSupport.h"

#include "ArgList.h"
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "NetworkMessage.h"
#include "PingRequest.h"
#include "ServerErrorEvent.h"
#include "TestPrinters.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tcp_connection_list_test {

using namespace client_server_protocol;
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

// A list send gives each connection that completed its handshake its own copy, once; the
// others get nothing. A message that cannot be copied is logged and sent to nobody.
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

TEST_F(TcpConnectionListTest, AMessageThatCannotBeCopiedIsLoggedAndSkipped)
{
    const TcpConnectionList list { make(21), make(21) };
    LogCapture log;
    list.sendToClient(UncopyableEvent());
    EXPECT_EQ(log.texts(QtCriticalMsg).filter("Cannot send Unknown: it cannot be copied.").size(), 2);
}

} // namespace tcp_connection_list_test
