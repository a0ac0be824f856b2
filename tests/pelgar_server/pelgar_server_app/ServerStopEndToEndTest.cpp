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
#include <QSslSocket>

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

    // A body declared far larger than what is sent: the upload is under way at the stop.
    QSslSocket upload;
    upload.setPeerVerifyMode(QSslSocket::VerifyNone);
    upload.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(upload.waitForEncrypted(30000)) << upload.errorString().toStdString();
    const QByteArray boundary = "pelgar-stop-boundary";
    const QByteArray partHead = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n";
    const qint64 declared = qint64(64) << 20;
    upload.write("POST /api/v1/share-files?roomId=" + QByteArray::number(roomId)
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + QByteArray("alice:Secret-1").toBase64()
        + "\r\nContent-Type: multipart/form-data; boundary=" + boundary
        + "\r\nContent-Length: " + QByteArray::number(declared) + "\r\n\r\n" + partHead + QByteArray(1 << 20, 'x'));
    const QDir spoolDir(storageDir + QStringLiteral("/tmp"));
    const auto spooled = [&spoolDir] {
        return spoolDir.entryList({ QStringLiteral("pelgar-http-part-*") }, QDir::Files | QDir::Hidden);
    };
    ASSERT_TRUE(runUntil([&] { return !spooled().isEmpty(); }, 120000)) << server.output().toStdString();
    const QString path = spoolDir.filePath(spooled().first());

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished(120000));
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
