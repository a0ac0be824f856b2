#include "ControlTestPeer.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

namespace {

using Peer = ControlTestPeer;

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

} // namespace
