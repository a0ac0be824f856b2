#include "ControlTestPeer.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

namespace {

using Peer = ControlTestPeer;

// The control protocol's message types (the client protocol's have names like these).
constexpr int kControlPingRequest = 10;
constexpr int kControlPingResponse = 11;
constexpr int kControlInitialInfoRequest = 12;
constexpr int kControlInitialInfoResponse = 13;

// A storage folder whose database has push notifications off, so that the server asks no
// service on the internet.
QString preparedCloudStorage()
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("cloud")) + QStringLiteral("/storage");
    prepareServerStorage(storageDir);
    return storageDir;
}

QJsonArray frameItems(const Peer& peer, int type, int index)
{
    return peer.frames(type).at(index).value(QLatin1String("items")).toArray();
}

TestCertificate controlCertificate()
{
    return makeSelfSignedCertificate(QStringLiteral("control.example"), -86400, 86400);
}

// The server in cloud mode with the peer as its control server; false when it does not listen.
bool startCloudServer(ServerProcess* server, const QString& storageDir, Peer* peer)
{
    return server->startListening(storageDir,
               { "--cloud", "--control-server", QStringLiteral("127.0.0.1:%1").arg(peer->port()),
                   "--idle-timeout-in-sec", "0" })
        != 0;
}

// How many of the peer's events of one kind came before the nth (from 1) of another.
int countBefore(const Peer& peer, const QString& event, const QString& nth, int n)
{
    int count = 0;
    for (const QJsonObject& object : peer.events()) {
        const QString name = object.value(QLatin1String("event")).toString();
        if (name == nth && --n == 0) {
            break;
        }
        count += name == event ? 1 : 0;
    }
    return count;
}

TEST(CloudModeEndToEndTest, ControlServerLearnsTheServerAndSetsItsAdministrator)
{
    const QString storageDir = preparedCloudStorage();
    Peer peer(makeSelfSignedCertificate(QStringLiteral("control.example"), -86400, 86400));
    ASSERT_NE(peer.port(), 0);
    ServerProcess server;
    const quint16 port = server.startListening(storageDir,
        { "--cloud", "--control-server", QStringLiteral("127.0.0.1:%1").arg(peer.port()), "--idle-timeout-in-sec",
            "0" });
    ASSERT_NE(port, 0) << server.output().toStdString();

    // The first request of the process carries id 1.
    ASSERT_TRUE(peer.waitForFrames(10, 1)) << server.output().toStdString();
    const QJsonArray ping = frameItems(peer, 10, 0);
    ASSERT_EQ(ping.size(), 3);
    EXPECT_EQ(ping.at(0).toArray(), Peer::item(Peer::kInt32, 1));

    peer.send({ Peer::frame(12, { Peer::item(Peer::kInt32, 42) }) });
    ASSERT_TRUE(peer.waitForFrames(13, 1));
    const QJsonArray info = frameItems(peer, 13, 0);
    ASSERT_EQ(info.size(), 5);
    EXPECT_EQ(info.at(0).toArray(), Peer::item(Peer::kInt32, 42));
    // The process that pinged is the one that answers, and it is not this one.
    EXPECT_EQ(info.at(1).toArray(), ping.at(2).toArray());
    EXPECT_NE(qint64(info.at(1).toArray().at(1).toDouble()), QCoreApplication::applicationPid());
    EXPECT_EQ(info.at(2).toArray(), Peer::item(Peer::kString, QDir::currentPath()));
    EXPECT_EQ(info.at(3).toArray(), Peer::item(Peer::kString, "127.0.0.1"));
    EXPECT_EQ(info.at(4).toArray(), Peer::item(Peer::kUInt16, port));

    // The hash travels in the form the user records keep; the answer that follows shows that
    // the command before it was carried out.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash("Secret-1", QCryptographicHash::Sha1).toHex());
    peer.send(
        { Peer::frame(14,
              { Peer::item(Peer::kString, "root"), Peer::item(Peer::kString, hash), Peer::item(Peer::kInt64, 1000) }),
            Peer::frame(12, { Peer::item(Peer::kInt32, 43) }) });
    ASSERT_TRUE(peer.waitForFrames(13, 2));
    EXPECT_TRUE(server.waitForOutput("Admin account created: User name: admin")) << server.output().toStdString();

    raw_protocol::Client client(port);
    ASSERT_TRUE(client.isEncrypted());
    raw_protocol::handshake(client, 1, port);
    // Logged in by hand: the answer says that this server runs in cloud mode.
    client.send(raw_protocol::kLoginRequest,
        raw_protocol::Items().int32(2).string("root").string("Secret-1").int8(1).string(QString()).boolean(true));
    const std::optional<raw_protocol::Message> answer = client.waitFor(raw_protocol::kLoginResponse);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->items.size(), 5);
    EXPECT_EQ(raw_protocol::numberItem(*answer, 1), 0);
    EXPECT_EQ(raw_protocol::numberItem(*answer, 4), 1);

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0);
}

// A control server that accepts and then never completes the TLS handshake, whether it is silent
// or answers a byte a second, is left after the handshake time; the same address, answering
// properly by then, is reached on the next attempt.
class HungHandshakeEndToEndTest : public ::testing::TestWithParam<Peer::Handshake> { };

TEST_P(HungHandshakeEndToEndTest, AWorkingControlServerOnTheSameAddressIsReachedSoon)
{
    const QString storageDir = preparedCloudStorage();
    Peer peer(controlCertificate(), 0, GetParam());
    ASSERT_NE(peer.port(), 0);
    ServerProcess server;
    ASSERT_TRUE(startCloudServer(&server, storageDir, &peer)) << server.output().toStdString();
    ASSERT_TRUE(peer.waitForCount("accepted", 1)) << server.output().toStdString();
    peer.setHandshake(Peer::Handshake::Normal);
    ASSERT_TRUE(peer.waitForFrames(kControlPingRequest, 1, kGenerousWaitMs)) << server.output().toStdString();
    // The server ended the hung connection itself, before it connected again.
    EXPECT_EQ(countBefore(peer, "closed", "connected", 1), 1);
    EXPECT_TRUE(server.output().contains(
        QStringLiteral("The control server has not completed the TLS handshake within 10 s; dropping the connection "
                       "to 127.0.0.1:%1 and making it again.")
            .arg(peer.port())))
        << server.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(CloudModeEndToEndTest, HungHandshakeEndToEndTest,
    ::testing::Values(Peer::Handshake::Silent, Peer::Handshake::Drip),
    [](const ::testing::TestParamInfo<Peer::Handshake>& handshake) {
        return handshake.param == Peer::Handshake::Silent ? "Silent" : "Dripping";
    });

// The server in cloud mode, connected to a control peer that has had its first ping.
class ConnectedControlServerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_peer.port(), 0);
        ASSERT_TRUE(startCloudServer(&m_server, preparedCloudStorage(), &m_peer)) << m_server.output().toStdString();
        ASSERT_TRUE(m_peer.waitForFrames(kControlPingRequest, 1)) << m_server.output().toStdString();
    }

    Peer m_peer { controlCertificate() };
    ServerProcess m_server;
};

TEST_F(ConnectedControlServerEndToEndTest, OneThatFallsSilentAfterAnsweringAPingIsConnectedAgain)
{
    const QJsonArray ping = frameItems(m_peer, kControlPingRequest, 0);
    m_peer.send({ Peer::frame(kControlPingResponse, { ping.at(0).toArray(), ping.at(1).toArray() }) });
    QElapsedTimer sinceLastFrame;
    sinceLastFrame.start();
    ASSERT_TRUE(m_peer.waitForCount("connected", 2, 100000)) << m_server.output().toStdString();
    // Two ping intervals of silence, not one: the server's 60 s start once it has read the
    // answer, after this clock started.
    EXPECT_GE(sinceLastFrame.elapsed(), 50000);
    EXPECT_TRUE(m_server.output().contains("The control server, which answers pings, has sent nothing for 60 s"))
        << m_server.output().toStdString();
    // The new connection is pinged at once.
    ASSERT_TRUE(m_peer.waitForFrames(kControlPingRequest, countBefore(m_peer, "frame", "connected", 2) + 1));
}

TEST_F(ConnectedControlServerEndToEndTest, OneThatAsksWithoutReadingCostsBoundedMemoryAndIsConnectedAgain)
{
    // What it measures, resident memory, says nothing under the sanitizers, whose shadow memory and
    // quarantine of freed blocks dwarf it; there the flood would only take minutes of both cores
    // from the tests beside it. The in-process test drops such a control server under them too.
    if (builtWithSanitizers()) {
        GTEST_SKIP() << "resident memory is not measured under the sanitizers";
    }
    const qint64 baseline = m_server.memoryFigure("VmRSS");
    ASSERT_GT(baseline, 0);

    m_peer.flood(Peer::frame(kControlInitialInfoRequest, { Peer::item(Peer::kInt32, 5) }), 1000000);
    // Some 300,000 requests are answered before the bound is reached.
    ASSERT_TRUE(m_peer.waitForCount("connected", 2, 240000)) << m_server.output().toStdString();
    EXPECT_TRUE(m_server.output().contains("more than the 16777216 allowed; dropping the connection to"))
        << m_server.output().toStdString();
    // The new connection is served.
    m_peer.send({ Peer::frame(kControlInitialInfoRequest, { Peer::item(Peer::kInt32, 6) }) });
    ASSERT_TRUE(m_peer.waitForFrames(kControlInitialInfoResponse, 1)) << m_server.output().toStdString();
    EXPECT_EQ(frameItems(m_peer, kControlInitialInfoResponse, 0).at(0).toArray(), Peer::item(Peer::kInt32, 6));

    const qint64 peak = m_server.memoryFigure("VmHWM");
    EXPECT_LE(peak - baseline, 48LL * 1024 * 1024) << "baseline " << baseline << ", peak " << peak;
}

} // namespace
