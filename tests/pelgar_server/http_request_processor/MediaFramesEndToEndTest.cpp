// Screen frames against the real executable, with clients written from the byte forms: a viewer
// who stops reading loses frames, not its connection, and a frame whose relayed event would not
// fit a frame is refused to its sender instead of being answered as sent.
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "WebApiTestSupport.h"

#include <gtest/gtest.h>

namespace media_frames_test {

using namespace web_api_test;
using namespace raw_protocol;

constexpr quint16 kSendScreenVideoFrameRequest = 245;
constexpr quint16 kSendScreenVideoFrameResponse = 246;
constexpr quint16 kScreenVideoFrameEvent = 247;

class MediaFramesEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString storageDir
            = test_support::makeScratchDir(QStringLiteral("media-frames")) + QStringLiteral("/storage");
        accounts = prepareAccounts(storageDir);
        port = startServer(server, storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
    }

    // Alice shares a frame with the room; the error text of the answer.
    QString shareScreenFrame(LoggedInClient& alice, const QByteArray& data)
    {
        alice.send(kSendScreenVideoFrameRequest, alice.request().int64(accounts.releaseRoomId).byteArray(data));
        const std::optional<Message> response = alice.expect(kSendScreenVideoFrameResponse);
        if (!response) {
            return QStringLiteral("<no answer>");
        }
        EXPECT_EQ(numberItem(*response, 0), alice.lastRequestId());
        return commonErrorText(*response, 1);
    }

    Accounts accounts;
    ServerProcess server;
    quint16 port = 0;
};

// A frame of 1 MiB whose bytes all tell its number.
QByteArray numberedFrame(int number)
{
    return QByteArray(1024 * 1024, char(number));
}

TEST_F(MediaFramesEndToEndTest, AViewerWhoDoesNotReadLosesFramesAndKeepsItsConnection)
{
    LoggedInClient alice(port, QStringLiteral("alice"), kAlicePassword);
    LoggedInClient bob(port, QStringLiteral("bob"), kPassword);
    // Bob's second device watches too, and stops reading.
    LoggedInClient lagging(port, QStringLiteral("bob"), kPassword);
    ASSERT_GT(lagging.userId(), 0);
    lagging.connection().stopReading();

    // Far more than the kernel's buffers and the server's bound of what waits for a client
    // together. Bob reads each frame before the next goes: he is never behind.
    constexpr int kFrames = 48;
    for (int number = 0; number < kFrames; ++number) {
        ASSERT_EQ(shareScreenFrame(alice, numberedFrame(number)), QString()) << "frame " << number;
        const std::optional<Message> frame = bob.expect(kScreenVideoFrameEvent);
        ASSERT_TRUE(frame) << "frame " << number;
        EXPECT_EQ(byteArrayItem(*frame, 2), numberedFrame(number));
        // The lagging device is alive: it writes, it only does not read.
        if (number % 8 == 0) {
            lagging.send(kPingRequest, lagging.request().int64(0).int16(0));
        }
    }
    ASSERT_TRUE(server.waitForOutput(QStringLiteral("media frame"), 60000)) << server.output().toStdString();
    EXPECT_FALSE(server.output().contains(QStringLiteral("m_outBuffer is full"))) << server.output().toStdString();

    // Once it reads, it gets what was kept for it, in order, then everything new.
    lagging.connection().continueReading();
    ASSERT_TRUE(fence(lagging.connection(), 1000));
    QList<int> received;
    while (lagging.hasReceived(kScreenVideoFrameEvent)) {
        const std::optional<Message> frame = lagging.expect(kScreenVideoFrameEvent);
        ASSERT_TRUE(frame);
        const QByteArray data = byteArrayItem(*frame, 2);
        ASSERT_FALSE(data.isEmpty());
        EXPECT_EQ(data, numberedFrame(data.at(0)));
        received.append(data.at(0));
    }
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received.first(), 0);
    EXPECT_LT(received.size(), kFrames);
    EXPECT_TRUE(std::is_sorted(received.cbegin(), received.cend())) << ::testing::PrintToString(received);

    ASSERT_EQ(shareScreenFrame(alice, numberedFrame(kFrames)), QString());
    const std::optional<Message> later = lagging.expect(kScreenVideoFrameEvent);
    ASSERT_TRUE(later);
    EXPECT_EQ(byteArrayItem(*later, 2), numberedFrame(kFrames));
    EXPECT_TRUE(fence(lagging.connection(), 1001));
    EXPECT_TRUE(fence(bob.connection(), 1002));
}

TEST_F(MediaFramesEndToEndTest, AScreenFrameWhoseEventWouldNotFitAFrameIsRefusedToItsSender)
{
    LoggedInClient alice(port, QStringLiteral("alice"), kAlicePassword);
    LoggedInClient bob(port, QStringLiteral("bob"), kPassword);

    // The event carries 25 bytes besides the data (type, room, publisher, the data's length); the
    // request 21, so that a request of the largest frame carries 8,388,587 bytes of data.
    struct Case {
        qsizetype dataBytes;
        QString error;
    };
    const QString tooLarge = QStringLiteral(
        "The frame was not relayed: its ScreenVideoFrameEvent of %1 bytes would be larger than the 8388608 "
        "bytes a frame carries.");
    const QList<Case> cases {
        { 8388583, QString() },
        { 8388584, tooLarge.arg(8388609) },
        { 8388587, tooLarge.arg(8388612) },
    };
    for (const Case& c : cases) {
        const QByteArray data(c.dataBytes, 'f');
        EXPECT_EQ(shareScreenFrame(alice, data), c.error) << c.dataBytes;
        if (c.error.isEmpty()) {
            const std::optional<Message> frame = bob.expect(kScreenVideoFrameEvent);
            ASSERT_TRUE(frame) << c.dataBytes;
            EXPECT_EQ(byteArrayItem(*frame, 2), data);
        }
        ASSERT_TRUE(fence(bob.connection(), int(c.dataBytes)));
        EXPECT_FALSE(bob.hasReceived(kScreenVideoFrameEvent)) << c.dataBytes;
        EXPECT_FALSE(bob.hasReceived(kServerErrorEvent)) << c.dataBytes;
    }
    EXPECT_FALSE(server.output().contains(QStringLiteral("DataSyncRequiredEvent is sent instead")))
        << server.output().toStdString();
}

} // namespace media_frames_test
