// What the real server's events channels do with clients written from the bytes of RFC 6455 over
// TLS: a herd of honest ones opened at once, and hostile ones that send what a channel takes no
// part of, flood it with control frames, or stop taking its output.
#include "EventLoopWait.h"
#include "RawEventsChannel.h"
#include "RawProtocolSteps.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "WebApiTestSupport.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace events_channel_hostile_test {

using namespace web_api_test;

class EventsChannelHostileEndToEndTest : public ::testing::Test {
protected:
    static constexpr int kMembers = 200;

    void SetUp() override
    {
        const QString storageDir
            = test_support::makeScratchDir(QStringLiteral("events-hostile")) + QStringLiteral("/storage");
        m_accounts = prepareAccounts(storageDir);
        prepareServerStorage(storageDir, [this](Engine& engine) {
            for (int i = 0; i < kMembers; ++i) {
                m_members.append(QStringLiteral("member%1").arg(i));
            }
            QList<qint64> ids = addUsers(engine, m_members);
            ids.append(m_accounts.aliceId);
            m_herdRoomId = addPublicRoom(engine, QStringLiteral("herd"), ids);
        });
        m_port = startServer(m_server, storageDir);
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
    }

    int serverLines(const QString& pattern) const { return int(m_server.output().count(QRegularExpression(pattern))); }

    ServerProcess m_server;
    quint16 m_port = 0;
    Accounts m_accounts;
    QStringList m_members;
    qint64 m_herdRoomId = 0;
};

// Channels opened at once from several threads, each right after its TLS handshake and with an
// idle keep-alive connection beside it (which the server closes after its 10 s), that read all
// and answer every ping: every one of them stays open across its pings.
TEST_F(EventsChannelHostileEndToEndTest, AHerdOfChannelsThatAnswerTheirPingsStaysOpen)
{
    constexpr int kSeconds = 75;
    LineProcess herd(debianPython(),
        QStringList { scriptPath(QStringLiteral("channel_herd_client.py")), QString::number(m_port), kPassword,
            QString::number(kSeconds), QStringLiteral("8") }
            + m_members);
    const QString line = herd.waitForLine(QStringLiteral("\"opened\""), (kSeconds + 240) * 1000);
    ASSERT_FALSE(line.isNull()) << herd.errorOutput().toStdString();
    const QJsonObject outcome = jsonLine(line);
    EXPECT_EQ(outcome.value(QStringLiteral("opened")).toInt(), kMembers);
    // Each was pinged at least once in its time.
    EXPECT_GE(outcome.value(QStringLiteral("pongs")).toInt(), kMembers);
    EXPECT_EQ(outcome.value(QStringLiteral("ended")).toArray(), QJsonArray()) << line.toStdString();
    EXPECT_FALSE(m_server.output().contains(QStringLiteral(" CRITICAL "))) << m_server.output().toStdString();
}

// The channel is one-way: a library client that sends a message is told so in the close frame,
// and the server says why in its log.
TEST_F(EventsChannelHostileEndToEndTest, AMessageFromTheClientEndsTheChannelWithACloseFrame)
{
    const QString bobSession = login(m_port, QStringLiteral("bob"), kPassword);
    const std::unique_ptr<LineProcess> bob
        = startEventsClient(m_port, QStringLiteral("PelgarUserSessionId=") + bobSession, QString(), true);
    ASSERT_FALSE(bob->waitForLine(QStringLiteral("open")).isNull()) << bob->errorOutput().toStdString();
    const QJsonObject closed = jsonLine(bob->waitForLine(QStringLiteral("closed"), 60000));
    EXPECT_EQ(closed.value(QStringLiteral("closed")).toInt(), 1003);
    EXPECT_EQ(
        closed.value(QStringLiteral("reason")).toString(), QStringLiteral("The events channel takes no messages"));
    EXPECT_TRUE(
        runUntil([&] { return serverLines(QStringLiteral("sent a message, which the channel does not take")) == 1; }));
}

} // namespace events_channel_hostile_test
