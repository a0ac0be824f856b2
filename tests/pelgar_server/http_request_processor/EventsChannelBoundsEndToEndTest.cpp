// What the real server's events channels may cost it: how many one account keeps open, how much
// waits for a client that does not read, and how long a client that stopped answering is kept.
#include "EventLoopWait.h"
#include "RawEventsChannel.h"
#include "RawProtocolSteps.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "WebApiTestSupport.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

namespace events_channel_bounds_test {

using namespace web_api_test;
using namespace raw_protocol;

// The bounds the README names.
constexpr int kChannelsPerAccount = 32;
constexpr int kPingIntervalMsec = 30000;
constexpr int kStallMsec = 60000;

class EventsChannelBoundsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString storageDir
            = test_support::makeScratchDir(QStringLiteral("events-bounds")) + QStringLiteral("/storage");
        m_accounts = prepareAccounts(storageDir);
        m_port = startServer(m_server, storageDir);
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
        m_bobSession = login(m_port, QStringLiteral("bob"), kPassword);
        ASSERT_FALSE(m_bobSession.isEmpty());
    }

    // Resident memory is what the test reads: the sanitizers' shadow memory and quarantine make
    // it say nothing of what the server holds.
    bool measuresMemory() const { return !builtWithSanitizers(); }

    // Whether the server still holds its end of the client's connection, as the kernel lists it:
    // a connection the server has closed has no socket of a process behind it (inode 0), or is
    // gone, even while its last bytes wait for a client that reads nothing.
    bool serverHolds(const RawEventsChannel& channel) const { return serverHoldsClientPort(channel.localPort()); }

    bool serverHoldsClientPort(quint16 clientPort) const
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read /proc/net/tcp";
            return false;
        }
        const QByteArray local = ':' + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0');
        const QByteArray remote = ':' + QByteArray::number(clientPort, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields.at(1).endsWith(local) && fields.at(2).endsWith(remote)) {
                return fields.at(9) != "0";
            }
        }
        return false;
    }

    // Lets VmHWM tell the peak from now on.
    void resetPeakMemory() const
    {
        QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(m_server.processId()));
        ASSERT_TRUE(clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1);
    }

    int status(const QString& userSessionId) const
    {
        return curl(m_port, QStringLiteral("GET"), QStringLiteral("/api/v1/status"),
            { QStringLiteral("Cookie: PelgarUserSessionId=") + userSessionId })
            .status;
    }

    int serverLines(const QString& pattern) const { return int(m_server.output().count(QRegularExpression(pattern))); }

    // A client of the python websockets package that tells of every pong it answers with.
    std::unique_ptr<LineProcess> startAnsweringClient(const QString& userSessionId) const
    {
        return std::make_unique<LineProcess>(debianPython(),
            QStringList { scriptPath(QStringLiteral("events_client.py")), QString::number(m_port),
                QStringLiteral("--cookie"), QStringLiteral("PelgarUserSessionId=") + userSessionId,
                QStringLiteral("--report-pongs") });
    }

    // Alice posts texts of that size into the room she shares with bob, a window of requests ahead
    // of the answers; the reader, if any, takes what has come meanwhile.
    void postInBulk(LoggedInClient& alice, int count, int textSize, RawEventsChannel* reader = nullptr)
    {
        constexpr quint16 kCreateTextMessageRequest = 198;
        constexpr quint16 kCreateTextMessageResponse = 199;
        constexpr int kWindow = 16;
        const QString text(textSize, QLatin1Char('x'));
        int sent = 0;
        for (int answered = 0; answered < count; ++answered) {
            while (sent < count && sent - answered < kWindow) {
                alice.send(kCreateTextMessageRequest,
                    alice.request()
                        .int64(m_accounts.releaseRoomId)
                        .int64(0)
                        .int16(0)
                        .int8(1)
                        .string(text + QString::number(sent))
                        .byteArray(QByteArray()));
                ++sent;
            }
            ASSERT_TRUE(alice.expect(kCreateTextMessageResponse).has_value()) << "post " << answered;
            if (reader != nullptr) {
                reader->take();
                reader->forgetTexts();
            }
        }
    }

    ServerProcess m_server;
    quint16 m_port = 0;
    Accounts m_accounts;
    QString m_bobSession;
};

// One account keeps its bound of channels, over all of its sessions; past it each is refused with
// 1008 just after the upgrade and, since this client never completes the close, dropped. The
// admitted ones and the session go on serving, and a place that comes free is taken again.
TEST_F(EventsChannelBoundsEndToEndTest, AnAccountKeepsAtMostItsBoundOfChannels)
{
    constexpr int kChannels = 300;
    const qint64 memoryBefore = m_server.memoryFigure("VmRSS");
    // In waves: a loaded machine under the sanitizers does not finish dozens of handshakes at once
    // within the server's handshake time.
    constexpr int kWave = 8;
    std::vector<std::unique_ptr<RawEventsChannel>> channels;
    for (int i = 0; i < kChannelsPerAccount; ++i) {
        channels.push_back(std::make_unique<RawEventsChannel>(m_port, m_bobSession));
        // The admitted ones stay however long a slow machine takes over the rest, as a browser's do.
        channels.back()->answerPings();
        if (channels.size() % kWave == 0) {
            for (size_t j = channels.size() - kWave; j < channels.size(); ++j) {
                ASSERT_TRUE(channels[j]->waitForUpgrade()) << j;
            }
        }
    }
    const qint64 memoryOpen = m_server.memoryFigure("VmRSS");
    std::cout << "resident memory per open channel: " << (memoryOpen - memoryBefore) / kChannelsPerAccount
              << " bytes\n";
    const auto refusedCount = [&] {
        int refused = 0;
        for (const auto& channel : channels) {
            channel->take();
            refused += channel->hasCloseFrame() ? 1 : 0;
        }
        return refused;
    };
    for (int i = kChannelsPerAccount; i < kChannels; ++i) {
        channels.push_back(std::make_unique<RawEventsChannel>(m_port, m_bobSession));
        if (channels.size() % kWave == 0 || i == kChannels - 1) {
            ASSERT_TRUE(runUntil([&] { return refusedCount() == int(channels.size()) - kChannelsPerAccount; }, 120000))
                << refusedCount() << " of " << channels.size() - kChannelsPerAccount << " refused";
        }
    }
    // Another session of the same account counts with the first; another account does not.
    const QString secondSession = login(m_port, QStringLiteral("bob"), kPassword);
    channels.push_back(std::make_unique<RawEventsChannel>(m_port, secondSession));
    RawEventsChannel alicesChannel(m_port, login(m_port, QStringLiteral("alice"), kAlicePassword));
    alicesChannel.answerPings();
    ASSERT_TRUE(runUntil([&] { return refusedCount() == int(channels.size()) - kChannelsPerAccount; }, 120000))
        << refusedCount();
    ASSERT_TRUE(alicesChannel.waitForUpgrade());
    for (qsizetype i = 0; i < qsizetype(channels.size()); ++i) {
        RawEventsChannel& channel = *channels[i];
        EXPECT_TRUE(channel.isUpgraded()) << i;
        if (i < kChannelsPerAccount) {
            EXPECT_FALSE(channel.hasCloseFrame()) << i;
        } else {
            EXPECT_EQ(channel.closeCode(), 1008) << i;
            EXPECT_EQ(channel.closeReason(), "Too many events channels") << i;
        }
    }
    EXPECT_FALSE(alicesChannel.hasCloseFrame());
    const int warnings = serverLines(QStringLiteral("Refused another events channel of user"));
    EXPECT_GE(warnings, 1);
    EXPECT_LT(warnings, kChannels / 2) << "the warning is rate-limited";

    // The refused ones wait for an answer to their close that never comes, and are dropped.
    EXPECT_TRUE(runUntil(
        [&] {
            return std::all_of(channels.begin() + kChannelsPerAccount, channels.end(),
                [](const auto& channel) { return !channel->isConnected(); });
        },
        120000));

    // The session and its channels serve on.
    EXPECT_EQ(status(m_bobSession), 200);
    EXPECT_EQ(status(secondSession), 200);
    LoggedInClient alice(m_port, QStringLiteral("alice"), kAlicePassword);
    ASSERT_NE(postNatively(alice, m_accounts.releaseRoomId, QStringLiteral("still heard")), 0);
    const auto heard = [](RawEventsChannel& channel, const QByteArray& text) {
        channel.take();
        return std::any_of(channel.texts().cbegin(), channel.texts().cend(),
            [&](const QByteArray& frame) { return frame.contains(text); });
    };
    EXPECT_TRUE(runUntil(
        [&] {
            return std::all_of(channels.begin(), channels.begin() + kChannelsPerAccount,
                [&](const auto& channel) { return heard(*channel, "still heard"); });
        },
        60000));
    EXPECT_TRUE(runUntil([&] { return heard(alicesChannel, "still heard"); }, 60000));

    // A channel that ends makes room for one more.
    const quint16 endedPort = channels.front()->localPort();
    channels.front()->abort();
    ASSERT_TRUE(runUntil([&] { return !serverHoldsClientPort(endedPort); }, 60000));
    // The server counts the end a moment after its socket goes: one opened meanwhile is still
    // refused, and a later one is taken.
    std::unique_ptr<RawEventsChannel> late;
    const auto isAdmitted = [&] {
        late = std::make_unique<RawEventsChannel>(m_port, m_bobSession);
        late->answerPings();
        if (!late->waitForUpgrade()) {
            return false;
        }
        if (postNatively(alice, m_accounts.releaseRoomId, QStringLiteral("heard late")) == 0) {
            return false;
        }
        runUntil([&] { return heard(*late, "heard late") || late->hasCloseFrame(); }, 60000);
        return heard(*late, "heard late");
    };
    EXPECT_TRUE(runUntil(isAdmitted, 60000));
    EXPECT_FALSE(late->hasCloseFrame());
    EXPECT_FALSE(m_server.output().contains(QStringLiteral(" CRITICAL "))) << m_server.output().toStdString();
}

// Two channels that read nothing while thousands of large messages are posted: each is closed once
// its backlog passes the bound, the memory goes with it, and the session stays. Building the events
// makes the server keep recent messages in memory as well: what the same posts cost it with a
// channel that reads is measured first, and the two that do not may add at most 64 MiB to that.
TEST_F(EventsChannelBoundsEndToEndTest, ChannelsThatReadNothingAreClosedBeforeTheirBacklogGrowsLarge)
{
    // Under the sanitizers, which are several times slower, as many as take the channels past their
    // bound (about 2,000).
    constexpr int kPosts = builtWithSanitizers() ? 2600 : 5000;
    constexpr int kTextSize = 8 * 1024;
    // Everything the posts make the server hold: both channels' backlogs and the messages it
    // keeps in memory for the events it builds.
    constexpr qint64 kMemoryGrowth = 64 * 1024 * 1024;
    LoggedInClient alice(m_port, QStringLiteral("alice"), kAlicePassword);
    ASSERT_NE(postNatively(alice, m_accounts.releaseRoomId, QStringLiteral("warm-up")), 0);

    RawEventsChannel first(m_port, m_bobSession, RawEventsChannel::Reading::Nothing);
    RawEventsChannel second(m_port, m_bobSession, RawEventsChannel::Reading::Nothing);
    ASSERT_TRUE(first.waitForUpgrade());
    ASSERT_TRUE(second.waitForUpgrade());
    ASSERT_TRUE(serverHolds(first) && serverHolds(second));
    resetPeakMemory();
    const qint64 before = m_server.memoryFigure("VmRSS");
    postInBulk(alice, kPosts, kTextSize);
    QElapsedTimer sinceLastPost;
    sinceLastPost.start();

    EXPECT_TRUE(runUntil([&] { return !serverHolds(first) && !serverHolds(second); }, 90000));
    // The log line may reach us after the kernel has let go of the socket.
    EXPECT_TRUE(
        runUntil([&] { return serverLines(QStringLiteral("bytes waiting for its client, over its bound of")) >= 1; },
            kGenerousWaitMs))
        << m_server.output().right(4000).toStdString();
    if (measuresMemory()) {
        const qint64 peak = m_server.memoryFigure("VmHWM");
        std::cout << "resident memory: " << before << " before, peak " << peak << " while posting to two channels, "
                  << m_server.memoryFigure("VmRSS") << " after\n";
        EXPECT_LT(peak - before, kMemoryGrowth);
    }
    // Once they read, the clients find their channels' ends behind what the kernels held.
    first.startReading();
    second.startReading();
    EXPECT_TRUE(runUntil(
        [&] {
            first.take();
            second.take();
            return !first.isConnected() && !second.isConnected();
        },
        60000));
    EXPECT_EQ(status(m_bobSession), 200);
    EXPECT_FALSE(m_server.output().contains(QStringLiteral(" CRITICAL "))) << m_server.output().toStdString();
}

// A channel whose client takes none of a backlog below the bound is closed after the stall time.
TEST_F(EventsChannelBoundsEndToEndTest, AChannelWhoseClientTakesNothingIsClosedAfterTheStallTime)
{
    RawEventsChannel stalled(m_port, m_bobSession, RawEventsChannel::Reading::Nothing);
    ASSERT_TRUE(stalled.waitForUpgrade());
    ASSERT_TRUE(serverHolds(stalled));
    LoggedInClient alice(m_port, QStringLiteral("alice"), kAlicePassword);
    // The client takes its last byte after this.
    QElapsedTimer sincePostsBegan;
    sincePostsBegan.start();
    // About 5 MiB of frames for the channel: far more than the kernels hold, less than the bound.
    postInBulk(alice, 500, 8 * 1024);
    EXPECT_TRUE(runUntil([&] { return !serverHolds(stalled); }, kStallMsec + 90000));
    EXPECT_GE(sincePostsBegan.elapsed(), kStallMsec - 1000) << "closed before its stall time";
    const QString stallLine
        = QStringLiteral("The client has taken none of its \\d+ waiting bytes for 60 s; closing the "
                         "connection\\.");
    // The log line may reach us after the kernel has let go of the socket.
    EXPECT_TRUE(runUntil([&] { return serverLines(stallLine) >= 1; }, kGenerousWaitMs));
    EXPECT_EQ(serverLines(stallLine), 1) << m_server.output().right(4000).toStdString();
    EXPECT_EQ(status(m_bobSession), 200);
}

// A client that reads everything but never answers is pinged and then closed; one whose library
// answers pings keeps its channel across many of them and still hears events.
TEST_F(EventsChannelBoundsEndToEndTest, AChannelThatAnswersNoPingIsClosedAndOneThatAnswersStays)
{
    const std::unique_ptr<LineProcess> answering = startAnsweringClient(m_bobSession);
    ASSERT_FALSE(answering->waitForLine("open").isNull()) << answering->errorOutput().toStdString();
    RawEventsChannel silent(m_port, m_bobSession);
    ASSERT_TRUE(silent.waitForUpgrade());
    QElapsedTimer sinceOpen;
    sinceOpen.start();

    EXPECT_TRUE(runUntil(
        [&] {
            silent.take();
            return !silent.isConnected();
        },
        150000));
    EXPECT_GE(silent.pings(), 1) << "closed without a ping";
    EXPECT_GE(sinceOpen.elapsed(), kPingIntervalMsec) << "closed before it was silent for long";

    constexpr int kPongs = 3;
    const auto pongs = [&] { return int(answering->lines().filter(QStringLiteral("\"pong\"")).size()); };
    EXPECT_TRUE(runUntil([&] { return pongs() >= kPongs || answering->waitForLine("closed", 0) != QString(); },
        kPongs * kPingIntervalMsec + 120000));
    EXPECT_GE(pongs(), kPongs);
    EXPECT_TRUE(answering->waitForLine("closed", 0).isNull()) << answering->lines().join('\n').toStdString();
    LoggedInClient alice(m_port, QStringLiteral("alice"), kAlicePassword);
    ASSERT_NE(postNatively(alice, m_accounts.releaseRoomId, QStringLiteral("after the pings")), 0);
    EXPECT_FALSE(answering->waitForLine("after the pings", 60000).isNull())
        << answering->lines().join('\n').toStdString();
}

} // namespace events_channel_bounds_test
