// Stopping a server that holds many sessions: the real executable restores 20,000 stored
// mobile sessions, is asked to close, and ends in good time with the sessions stored again for
// its next start.
#include "RawProtocolClient.h"
#include "RestorableSessions.h"
#include "ServerProcess.h"
#include "ServerStorage.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kSessions = 20000;
constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;

TEST(ServerStopEndToEndTest, AServerHoldingTwentyThousandSessionsStopsAndKeepsThem)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("stop")) + QStringLiteral("/storage");
    prepareServerStorage(storageDir, [](Engine& engine) { addRestorableMobileSessions(engine, kSessions); });
    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    ASSERT_TRUE(server.waitForOutput(
        QStringLiteral("%1 UserSession-s restored from UserSessionSnapshot-s.").arg(kSessions), 300000));
    // A connection that is open at the stop, on a socket worker thread.
    raw_protocol::Client client(port);
    client.send(kHandshakeRequest,
        raw_protocol::Items().int32(1).int32(21).string(QStringLiteral("127.0.0.1")).uint16(port).int16List({}));
    ASSERT_TRUE(client.waitFor(kHandshakeResponse));

    server.sendSignal(SIGTERM);
    // Generous for a loaded machine and the sanitizers; the benchmark gives the figure.
    ASSERT_TRUE(server.waitForFinished(120000));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_EQ(takeStoredSessionCount(serverDatabasePath(storageDir)), kSessions);
}

} // namespace
