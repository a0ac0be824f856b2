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

// The channel is one-way: a library client's messages, text and binary, whole and in fragments,
// are passed over, the channel stays open and delivers its events, and the session's end closes it
// normally, logged at info and not as a warning.
TEST_F(EventsChannelHostileEndToEndTest, MessagesFromTheClientArePassedOverAndTheChannelGoesOn)
{
    raw_protocol::LoggedInClient alice(m_port, QStringLiteral("alice"), kAlicePassword);
    const QString bobSession = login(m_port, QStringLiteral("bob"), kPassword);
    const std::unique_ptr<LineProcess> bob
        = startEventsClient(m_port, QStringLiteral("PelgarUserSessionId=") + bobSession, QString(), true);
    ASSERT_FALSE(bob->waitForLine(QStringLiteral("\"sent\"")).isNull())
        << bob->errorOutput().toStdString() << bob->lines().join('\n').toStdString();
    const QString text = QStringLiteral("posted after the client's messages");
    ASSERT_NE(postNatively(alice, m_accounts.releaseRoomId, text), 0);
    EXPECT_FALSE(bob->waitForLine(text).isNull()) << bob->lines().join('\n').toStdString();

    ASSERT_EQ(curl(m_port, QStringLiteral("POST"), QStringLiteral("/api/v1/logout"),
                  { QStringLiteral("Cookie: PelgarUserSessionId=") + bobSession })
                  .status,
        200);
    const QJsonObject closed = jsonLine(bob->waitForLine(QStringLiteral("closed")));
    EXPECT_EQ(closed.value(QStringLiteral("closed")).toInt(), 1000);
    EXPECT_EQ(closed.value(QStringLiteral("reason")).toString(), QString());
    EXPECT_TRUE(runUntil([&] {
        return serverLines(QStringLiteral(" INFO .*An events channel's session has ended")) == 1;
    })) << m_server.output().toStdString();
    EXPECT_EQ(serverLines(QStringLiteral(" WARNING .*events channel")), 0) << m_server.output().toStdString();
}

} // namespace events_channel_hostile_test
