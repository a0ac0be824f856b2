// Stopping a server that holds many sessions: the real executable restores 20,000 stored
// mobile sessions, is asked to close, and ends in good time with the sessions stored again for
// its next start.
#include "RawProtocolSteps.h"
#include "RestorableSessions.h"
#include "ServerProcess.h"
#include "ServerStorage.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>

namespace server_stop_end_to_end_test {

constexpr int kStoredSessions = 20000;

TEST(ServerStopEndToEndTest, AServerHoldingTwentyThousandSessionsStopsAndKeepsThem)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("stop")) + QStringLiteral("/storage");
    prepareServerStorage(storageDir, [](Engine& engine) { addRestorableMobileSessions(engine, kStoredSessions); });
    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    ASSERT_TRUE(server.waitForOutput(
        QStringLiteral("%1 UserSession-s restored from UserSessionSnapshot-s.").arg(kStoredSessions), 300000));
    // A connection that is open at the stop, on a socket worker thread.
    raw_protocol::Client client(port);
    ASSERT_NO_FATAL_FAILURE(raw_protocol::handshake(client, 1, port));

    server.sendSignal(SIGTERM);
    // Generous for a loaded machine and the sanitizers; the benchmark gives the figure.
    ASSERT_TRUE(server.waitForFinished(120000));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_EQ(takeStoredSessionCount(serverDatabasePath(storageDir)), kStoredSessions);
}

} // namespace server_stop_end_to_end_test
