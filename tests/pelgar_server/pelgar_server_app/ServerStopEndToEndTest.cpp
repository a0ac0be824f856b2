// Stopping a server that holds many sessions: the real executable restores 20,000 stored
// mobile sessions, is asked to close, and ends in good time with the sessions stored again for
// its next start. Stopping it during a web upload: the clean stop takes the upload's spool file
// with it.
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "RestorableSessions.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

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

// SIGTERM while a web upload's body is being spooled: the server ends with 0 and its spool folder
// is empty, so that the next start finds nothing "left by a crash".
TEST(ServerStopEndToEndTest, ACleanStopDuringAnUploadLeavesNoSpoolFile)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("stop-upload")) + QStringLiteral("/storage");
    qint64 roomId = 0;
    prepareServerStorage(storageDir, [&roomId](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 aliceId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(
            User(aliceId, QStringLiteral("alice"), User::passwordHashFromPassword(QStringLiteral("Secret-1")),
                UserStatus::Active, false, UserProperties(), now, now));
        roomId = engine.roomEngine()->nextRoomId();
        engine.roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("files"), RoomProperties(), now, now),
            UserToRoomRelationSet({ UserToRoomRelation(aliceId, roomId, UserToRoomRelationProperties()) }));
    });
    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();

    // A large upload: its spooled body has a name in the spool folder from when the body is whole
    // until the attachment is stored, a while for 256 MiB; the stop comes then.
    const QString file = test_support::makeScratchDir(QStringLiteral("stop-upload-file")) + QStringLiteral("/big.bin");
    {
        QFile big(file);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(256) << 20));
    }
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        { "-sk", "-S", "-u", "alice:Secret-1", "-F", "message={\"content\":\"big\"};type=application/json", "-F",
            "file=@" + file,
            QStringLiteral("https://127.0.0.1:%1/api/v1/share-files?roomId=%2").arg(port).arg(roomId) });
    const QDir spoolDir(storageDir + QStringLiteral("/tmp"));
    const auto spooled = [&spoolDir] {
        return spoolDir.entryList({ QStringLiteral("pelgar-http-part-*") }, QDir::Files | QDir::Hidden);
    };
    QString path;
    ASSERT_TRUE(runUntil(
        [&] {
            if (!spooled().isEmpty()) {
                path = spoolDir.filePath(spooled().first());
                server.sendSignal(SIGTERM);
            }
            return !path.isEmpty() || curl.state() == QProcess::NotRunning;
        },
        240000))
        << server.output().toStdString();
    ASSERT_FALSE(path.isEmpty()) << "the upload ended before its spool was seen: " << curl.readAll().toStdString();

    ASSERT_TRUE(server.waitForFinished(120000));
    curl.waitForFinished(kGenerousWaitMs);
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
    EXPECT_TRUE(spooled().isEmpty()) << spooled().join(' ').toStdString();
    EXPECT_TRUE(server.output().contains("Removed the spool file of an upload the stop cut short: " + path))
        << server.output().toStdString();

    ServerProcess restarted;
    ASSERT_NE(restarted.startListening(storageDir), 0) << restarted.output().toStdString();
    EXPECT_FALSE(restarted.output().contains(QStringLiteral("left by a crash"))) << restarted.output().toStdString();
    restarted.sendSignal(SIGTERM);
    ASSERT_TRUE(restarted.waitForFinished(120000));
}

} // namespace server_stop_end_to_end_test
