// A logged-in native client that stops reading while messages pour into its room, against the
// real executable: what the server queues for it stays within its bound, past which the server
// closes the connection; the client logs in again and is served.
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "WebApiTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace native_output_bound_test {

using namespace web_api_test;
using namespace raw_protocol;

constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
// The bound the README names, of what waits for one connection.
constexpr qint64 kOutputBound = 16 * 1024 * 1024;

TEST(NativeOutputBoundEndToEndTest, AClientThatDoesNotReadIsClosedAtTheBoundAndLogsInAgain)
{
    const QString storageDir
        = test_support::makeScratchDir(QStringLiteral("native-output-bound")) + QStringLiteral("/storage");
    const Accounts accounts = prepareAccounts(storageDir);
    ServerProcess server;
    const quint16 port = startServer(server, storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();

    LoggedInClient alice(port, QStringLiteral("alice"), kAlicePassword);
    LoggedInClient bob(port, QStringLiteral("bob"), kPassword);
    ASSERT_GT(bob.userId(), 0);
    bob.connection().stopReading();
    const qint64 baseline = server.memoryFigure("VmRSS");

    // 5,000 messages of 8 KB into the room alice and bob share, fifty in flight at a time: each
    // reaches bob as an event he does not take.
    constexpr int kMessages = 5000;
    constexpr int kInFlight = 50;
    const QString text(8 * 1024, QLatin1Char('m'));
    for (int sent = 0; sent < kMessages; sent += kInFlight) {
        for (int i = 0; i < kInFlight; ++i) {
            alice.send(kCreateTextMessageRequest,
                alice.request().int64(accounts.releaseRoomId).int64(0).int16(0).int8(1).string(text).byteArray({}));
        }
        for (int i = 0; i < kInFlight; ++i) {
            const std::optional<Message> response = alice.expect(kCreateTextMessageResponse);
            ASSERT_TRUE(response) << "message " << sent + i;
            ASSERT_GT(numberItem(*response, 2), 0) << "message " << sent + i;
        }
    }

    // Closed for what waited, not left to its ping time-out; said once, with what waited.
    ASSERT_TRUE(server.waitForOutput(QStringLiteral("closing the connection."), 60000))
        << server.output().toStdString();
    const QRegularExpression line(
        QStringLiteral("Unable to send networkMessage to client because m_outBuffer is full\\. (\\d+) bytes wait"));
    const QRegularExpressionMatch match = line.match(server.output());
    ASSERT_TRUE(match.hasMatch()) << server.output().toStdString();
    EXPECT_LE(match.captured(1).toLongLong(), kOutputBound);
    EXPECT_GT(match.captured(1).toLongLong(), kOutputBound / 2);
    if (!builtWithSanitizers()) {
        // The bound, and the frames on their way from the main thread to the socket's thread.
        EXPECT_LE(server.memoryFigure("VmHWM") - baseline, kOutputBound + 16 * 1024 * 1024) << "baseline " << baseline;
    }
    bob.connection().resumeReading();
    ASSERT_TRUE(bob.connection().waitForDisconnected(60000));

    // A connection's end is no account's: bob logs in again and is served.
    LoggedInClient again(port, QStringLiteral("bob"), kPassword);
    ASSERT_GT(again.userId(), 0);
    EXPECT_TRUE(fence(again.connection(), 1000));
    EXPECT_TRUE(server.isRunning());
    EXPECT_FALSE(server.output().contains(QStringLiteral(" CRITICAL "))) << server.output().toStdString();
}

} // namespace native_output_bound_test
