// The attachments folder across kills, seen by native and web clients written from the byte
// forms. strace kills the server with SIGKILL as it makes a chosen system call on a chosen path,
// before the call takes effect: the kill lands between two of the server's own writes, in the
// server's own order, with no timing. Where no system call marks the point, the test builds the
// state such a kill leaves.
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "WebApiTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <optional>

namespace attachment_files_across_kills_test {

using namespace web_api_test;
using raw_protocol::byteArrayItem;
using raw_protocol::LoggedInClient;
using raw_protocol::Message;
using raw_protocol::numberItem;

constexpr quint16 kAppendAttachmentChunkRequest = 39;
constexpr quint16 kAppendAttachmentChunkResponse = 40;
constexpr quint16 kCreateAttachmentRequest = 112;
constexpr quint16 kCreateAttachmentResponse = 113;
constexpr quint16 kAttachmentsRequest = 114;
constexpr quint16 kAttachmentsResponse = 115;
constexpr quint16 kSetUserStatusRequest = 178;
constexpr quint16 kDeleteRoomRequest = 182;
constexpr quint16 kDeleteAttachmentRequest = 192;
constexpr quint16 kDeleteTextMessageRequest = 202;
constexpr quint16 kSetAttachmentFileChecksumRequest = 266;
constexpr quint16 kSetAttachmentFileChecksumResponse = 267;
constexpr quint16 kClearChatHistoryRequest = 360;
constexpr quint16 kClearChatHistoryResponse = 361;

constexpr qint64 kReady = 15;
constexpr qint8 kDeletionInProgress = 2;
constexpr int kGenerousMs = 120000;

QString stracePath()
{
    return QStandardPaths::findExecutable(QStringLiteral("strace"));
}

// The server runs under strace, which kills it as it makes one of the system calls on the path.
void killAt(ServerProcess& server, const QString& path, const QString& systemCalls)
{
    server.setLauncher(stracePath(),
        { "-f", "-qq", "-o", "/dev/null", "-P", path, "-e", "trace=" + systemCalls, "-e",
            "inject=" + systemCalls + ":signal=SIGKILL" });
}

bool wasKilled(ServerProcess& server)
{
    return server.waitForFinished(kGenerousMs) && server.exitCode() == -1;
}

QString bearer(const QByteArray& token)
{
    return QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(token.toHex());
}

QByteArray littleEndianId(qint64 id)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(id, bytes.data());
    return bytes;
}

// The state of the attachment as the client reads its record; nothing when none is stored.
std::optional<qint64> storedState(LoggedInClient& client, qint64 attachmentId)
{
    client.send(kAttachmentsRequest, client.request().byteArray(littleEndianId(attachmentId)));
    const std::optional<Message> records
        = client.connection().waitForFirstOf({ kAttachmentsResponse, raw_protocol::kServerErrorEvent });
    if (!records) {
        ADD_FAILURE() << "no AttachmentsResponse";
        return std::nullopt;
    }
    if (records->type == raw_protocol::kServerErrorEvent) {
        // The request is refused for an attachment that is not stored.
        EXPECT_TRUE(records->items.value(0).value.toString().contains("Attachment not found"))
            << records->items.value(0).value.toString().toStdString();
        return std::nullopt;
    }
    const std::optional<QList<raw_protocol::Item>> set = raw_protocol::readItems(byteArrayItem(*records, 1));
    if (!set || set->isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QList<raw_protocol::Item>> record = raw_protocol::readItems(set->first().value.toByteArray());
    return record && record->size() > 3 ? std::optional<qint64>(record->at(3).value.toLongLong()) : -1;
}

// The uploader's whole file through the native protocol, in one chunk; its attachment id.
qint64 uploadNatively(LoggedInClient& uploader, qint64 messageId, qint64 roomId, const QByteArray& content)
{
    uploader.send(kCreateAttachmentRequest,
        uploader.request().int64(roomId).int64(messageId).string("kept.bin").int64(content.size()));
    const std::optional<Message> created = uploader.expect(kCreateAttachmentResponse);
    const std::optional<QList<raw_protocol::Item>> record
        = created ? raw_protocol::readItems(byteArrayItem(*created, 2)) : std::nullopt;
    const qint64 id = record && !record->isEmpty() ? record->first().value.toLongLong() : 0;
    if (id == 0) {
        ADD_FAILURE() << "no attachment created";
        return 0;
    }
    uploader.send(kSetAttachmentFileChecksumRequest,
        uploader.request().int64(id).byteArray(QCryptographicHash::hash(content, QCryptographicHash::Sha1)));
    EXPECT_TRUE(uploader.expect(kSetAttachmentFileChecksumResponse));
    uploader.send(kAppendAttachmentChunkRequest, uploader.request().int64(id).int64(0).byteArray(content));
    const std::optional<Message> appended = uploader.expect(kAppendAttachmentChunkResponse);
    EXPECT_TRUE(appended && numberItem(*appended, 3) == 0) << "the chunk was not stored";
    return id;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A message of bob's in the room with attachment 1, whose whole file is stored and verified.
bool postsAReadyAttachment(LoggedInClient& bob, qint64 roomId, const QByteArray& content)
{
    const qint64 messageId = postNatively(bob, roomId, QStringLiteral("with a file"));
    return messageId > 0 && uploadNatively(bob, messageId, roomId, content) == 1
        && runUntil([&] { return storedState(bob, 1) == kReady; }, kGenerousMs);
}

// The next start finishes what was cut short: attachment 1 and its file go.
void expectAttachmentOneGoneAfterAStart(const QString& storageDir)
{
    const QString file = storedAttachmentFilePath(storageDir, 1);
    ServerProcess restarted;
    const quint16 port = startServer(restarted, storageDir);
    ASSERT_NE(port, 0) << restarted.output().toStdString();
    LoggedInClient alice(port, QStringLiteral("alice"), kAlicePassword);
    EXPECT_TRUE(runUntil([&] { return !storedState(alice, 1).has_value() && !QFileInfo::exists(file); }, kGenerousMs))
        << restarted.output().toStdString();
    restarted.sendSignal(SIGTERM);
    ASSERT_TRUE(restarted.waitForFinished());
    EXPECT_EQ(restarted.exitCode(), 0) << restarted.output().toStdString();
}

// Whether strace is there and may trace a child here (a container may forbid ptrace).
bool skipsWithoutStrace()
{
    if (stracePath().isEmpty()) {
        return true;
    }
    QProcess probe;
    probe.start(stracePath(), { "-f", "-qq", "-o", "/dev/null", "/bin/true" });
    return !probe.waitForFinished(kGenerousMs) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0;
}

constexpr char kNoStrace[] = "strace is not installed or may not trace here: it places the kill between the "
                             "server's two writes, and without it the kill cannot be placed.";

// An operator's links and notes in the attachments folder are not the server's to remove: the
// folders linked to keep every file, and each entry is named.
TEST(AttachmentFilesAcrossKillsEndToEndTest, TheStartLeavesWhatTheServerDidNotMake)
{
    const QString scratch = test_support::makeScratchDir(QStringLiteral("attachments-foreign"));
    const QString storageDir = scratch + "/storage";
    prepareAccounts(storageDir);
    ASSERT_FALSE(HasFailure());
    const QString outside = scratch + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(outside + "/sub"));
    QFile theirs(outside + "/sub/in-d1.bin");
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly) && theirs.write("the operator's") > 0);
    theirs.close();
    const QString hashFolder = storageDir + "/attachments/3d/a8";
    ASSERT_TRUE(QDir().mkpath(hashFolder + "/.hidden"));
    const QString digestName = QStringLiteral("9ee273be13437e7ecf760f3fbd4dc0e8d1fe");
    const QStringList links { storageDir + "/attachments/zz", storageDir + "/attachments/3d/zz" };
    for (const QString& link : links) {
        ASSERT_TRUE(QFile::link(outside, link));
    }
    const QStringList notes { hashFolder + "/NOTE.txt", hashFolder + "/" + digestName + ".bak",
        hashFolder + "/.hidden/" + digestName };
    for (const QString& note : notes) {
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("note") > 0);
    }

    ServerProcess server;
    ASSERT_NE(startServer(server, storageDir), 0) << server.output().toStdString();
    EXPECT_EQ(readFile(outside + "/sub/in-d1.bin"), QByteArray("the operator's"));
    for (const QString& path : links + notes) {
        EXPECT_TRUE(QFileInfo(path).isSymLink() || QFileInfo(path).isFile()) << path.toStdString();
    }
    for (const QString& named : QStringList { links.at(0), links.at(1), notes.at(0), notes.at(1) }) {
        EXPECT_TRUE(server.output().contains(named)) << named.toStdString() << "\n" << server.output().toStdString();
    }
    EXPECT_FALSE(server.output().contains("Removed a file without a stored attachment"))
        << server.output().toStdString();
    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

// Every way an attachment is deleted, killed as its file's folder goes, which follows the
// file's own removal: the deletion was committed before, so the next start finds neither the
// attachment nor its file. Removing first and committing after would leave a stored attachment
// whose file is gone.
TEST(AttachmentFilesAcrossKillsEndToEndTest, ADeletionKilledAtItsFileRemovalLeavesNoAttachmentWithoutItsFile)
{
    if (skipsWithoutStrace()) {
        GTEST_SKIP() << kNoStrace;
    }
    struct Deletion {
        const char* name;
        std::function<void(LoggedInClient& alice, LoggedInClient& bob, const Accounts&, qint64 messageId, qint64 id)>
            request;
    };
    const QList<Deletion> deletions {
        { "DeleteTextMessage",
            [](LoggedInClient&, LoggedInClient& bob, const Accounts&, qint64 messageId, qint64) {
                bob.send(kDeleteTextMessageRequest, bob.request().int64(messageId));
            } },
        { "DeleteAttachment",
            [](LoggedInClient&, LoggedInClient& bob, const Accounts&, qint64, qint64 id) {
                bob.send(kDeleteAttachmentRequest, bob.request().int64(id));
            } },
        { "DeleteRoom",
            [](LoggedInClient& alice, LoggedInClient&, const Accounts& accounts, qint64, qint64) {
                alice.send(kDeleteRoomRequest, alice.request().int64(accounts.doomedRoomId));
            } },
        { "the uploader's deletion",
            [](LoggedInClient& alice, LoggedInClient&, const Accounts& accounts, qint64, qint64) {
                alice.send(kSetUserStatusRequest, alice.request().int64(accounts.bobId).int8(kDeletionInProgress));
            } },
    };
    const QByteArray content = QByteArray("deleted with its record ").repeated(100);
    for (const Deletion& deletion : deletions) {
        SCOPED_TRACE(deletion.name);
        const QString storageDir
            = test_support::makeScratchDir(QStringLiteral("attachments-deletion-kill")) + "/storage";
        const Accounts accounts = prepareAccounts(storageDir);
        ASSERT_NE(accounts.doomedRoomId, 0);
        // A fresh database hands out attachment id 1 first.
        const QString file = storedAttachmentFilePath(storageDir, 1);
        ServerProcess server;
        killAt(server, QFileInfo(file).absolutePath(), QStringLiteral("rmdir,unlinkat"));
        const quint16 port = startServer(server, storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
        {
            LoggedInClient alice(port, QStringLiteral("alice"), kAlicePassword);
            LoggedInClient bob(port, QStringLiteral("bob"), kPassword);
            const qint64 messageId = postNatively(bob, accounts.doomedRoomId, QStringLiteral("with a file"));
            ASSERT_GT(messageId, 0);
            const qint64 id = uploadNatively(bob, messageId, accounts.doomedRoomId, content);
            ASSERT_EQ(id, 1);
            ASSERT_EQ(readFile(file), content);
            deletion.request(alice, bob, accounts, messageId, id);
            ASSERT_TRUE(wasKilled(server)) << "the deletion never removed the file's folder\n"
                                           << server.output().toStdString();
        }

        ServerProcess restarted;
        const quint16 again = startServer(restarted, storageDir);
        ASSERT_NE(again, 0) << restarted.output().toStdString();
        LoggedInClient alice(again, QStringLiteral("alice"), kAlicePassword);
        const std::optional<qint64> state = storedState(alice, 1);
        EXPECT_FALSE(state.has_value()) << "the attachment is still stored, in state " << state.value_or(0)
                                        << ", and its file " << (QFileInfo::exists(file) ? "is there" : "is gone");
        EXPECT_FALSE(QFileInfo::exists(file));
        restarted.sendSignal(SIGTERM);
        ASSERT_TRUE(restarted.waitForFinished());
    }
}

// A web upload killed after its record was committed: before its file was moved into place, or
// while the file was being verified. The next start takes the file as the upload's, verifies it,
// and the attachment reads back equal.
TEST(AttachmentFilesAcrossKillsEndToEndTest, AWebUploadKilledAfterItsCommitIsReadyAfterTheRestart)
{
    if (skipsWithoutStrace()) {
        GTEST_SKIP() << kNoStrace;
    }
    struct Point {
        const char* name;
        QString suffix;
        QString systemCalls;
    };
    const QList<Point> points {
        { "before the move into place", QStringLiteral(".incoming"), QStringLiteral("rename,renameat,renameat2") },
        { "while verifying", QString(), QStringLiteral("read,pread64,readv,preadv") },
    };
    QByteArray content(300 * 1024, '\0');
    for (qsizetype i = 0; i < content.size(); ++i) {
        content[i] = char((i * 7919) >> 5);
    }
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        const QString scratch = test_support::makeScratchDir(QStringLiteral("attachments-upload-kill"));
        const QString storageDir = scratch + "/storage";
        const Accounts accounts = prepareAccounts(storageDir);
        ASSERT_NE(accounts.doomedRoomId, 0);
        const QString upload = scratch + "/up.bin";
        {
            QFile file(upload);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }
        ServerProcess server;
        killAt(server, storedAttachmentFilePath(storageDir, 1) + point.suffix, point.systemCalls);
        const quint16 port = startServer(server, storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
        QProcess curlUpload;
        curlUpload.start(QStringLiteral("curl"),
            { "-sk", "-o", "/dev/null", "-H", bearer(kBobToken), "-F",
                "message={\"content\":\"web\"};type=application/json", "-F", "file=@" + upload,
                QStringLiteral("https://127.0.0.1:%1/api/v1/share-files?roomId=%2")
                    .arg(port)
                    .arg(accounts.releaseRoomId) });
        ASSERT_TRUE(wasKilled(server)) << server.output().toStdString();
        // Its connection went with the server.
        ASSERT_TRUE(curlUpload.state() == QProcess::NotRunning || curlUpload.waitForFinished(kGenerousMs));

        ServerProcess restarted;
        const quint16 again = startServer(restarted, storageDir);
        ASSERT_NE(again, 0) << restarted.output().toStdString();
        LoggedInClient alice(again, QStringLiteral("alice"), kAlicePassword);
        std::optional<qint64> state;
        EXPECT_TRUE(runUntil(
            [&] {
                state = storedState(alice, 1);
                return state == kReady;
            },
            kGenerousMs))
            << "state " << state.value_or(0) << "\n"
            << restarted.output().toStdString();
        const HttpAnswer download
            = curl(again, QStringLiteral("GET"), QStringLiteral("/api/v1/attachments/1/up.bin"), { bearer(kBobToken) });
        EXPECT_EQ(download.status, 200) << download.body.left(200).toStdString();
        EXPECT_TRUE(download.body == content) << download.body.size() << " bytes";
        restarted.sendSignal(SIGTERM);
        ASSERT_TRUE(restarted.waitForFinished());
    }
}

// A user marked for deletion whose server stopped before the deferred deletion ran: the state a
// kill in that second leaves, written into the database. The next start finishes the deletion,
// his attachment and its file with it.
TEST(AttachmentFilesAcrossKillsEndToEndTest, AUserDeletionCutShortIsFinishedAfterTheRestart)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("attachments-user-deletion")) + "/storage";
    const Accounts accounts = prepareAccounts(storageDir);
    ASSERT_FALSE(HasFailure());
    const QString file = storedAttachmentFilePath(storageDir, 1);
    {
        ServerProcess server;
        const quint16 port = startServer(server, storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
        LoggedInClient bob(port, QStringLiteral("bob"), kPassword);
        ASSERT_TRUE(postsAReadyAttachment(bob, accounts.releaseRoomId, "bob's bytes"));
        server.sendSignal(SIGTERM);
        ASSERT_TRUE(server.waitForFinished());
        ASSERT_EQ(server.exitCode(), 0) << server.output().toStdString();
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(serverDatabasePath(storageDir).toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray mark
        = QStringLiteral("UPDATE USER SET ACCOUNT_STATUS = 2 WHERE USER_ID = %1").arg(accounts.bobId).toUtf8();
    EXPECT_EQ(sqlite3_exec(db, mark.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
    ASSERT_EQ(readFile(file), QByteArray("bob's bytes"));
    expectAttachmentOneGoneAfterAStart(storageDir);
}

// A chat history clearing is answered before it runs. A kill right after the answer leaves it to
// the next start, which clears the messages and removes the files; it is never lost.
TEST(AttachmentFilesAcrossKillsEndToEndTest, AChatHistoryClearingAnsweredBeforeAKillIsFinishedAfterTheRestart)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("chat-history-kill")) + "/storage";
    const Accounts accounts = prepareAccounts(storageDir);
    ASSERT_FALSE(HasFailure());
    {
        ServerProcess server;
        const quint16 port = startServer(server, storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
        LoggedInClient alice(port, QStringLiteral("alice"), kAlicePassword);
        LoggedInClient bob(port, QStringLiteral("bob"), kPassword);
        ASSERT_TRUE(postsAReadyAttachment(bob, accounts.releaseRoomId, "cleared bytes"));
        // No age, and a period from the epoch to the year 2100.
        alice.send(kClearChatHistoryRequest,
            alice.request().int64(accounts.releaseRoomId).int64(-1).int64(0).int64(4102444800000));
        const std::optional<Message> answer = alice.expect(kClearChatHistoryResponse);
        server.sendSignal(SIGKILL);
        ASSERT_TRUE(answer);
        ASSERT_TRUE(server.waitForFinished(kGenerousMs));
    }
    expectAttachmentOneGoneAfterAStart(storageDir);
    ASSERT_FALSE(HasFatalFailure());

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(serverDatabasePath(storageDir).toUtf8().constData(), &db), SQLITE_OK);
    const auto rows = [db](const QString& query) {
        sqlite3_stmt* count = nullptr;
        int result = -1;
        if (sqlite3_prepare_v2(db, query.toUtf8().constData(), -1, &count, nullptr) == SQLITE_OK
            && sqlite3_step(count) == SQLITE_ROW) {
            result = sqlite3_column_int(count, 0);
        }
        sqlite3_finalize(count);
        return result;
    };
    EXPECT_EQ(
        rows(QStringLiteral("SELECT COUNT(*) FROM TEXT_MESSAGE WHERE ROOM_ID = %1").arg(accounts.releaseRoomId)), 0);
    // The record of the clearing went with it.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = 3")), 0);
    sqlite3_close(db);
}

} // namespace attachment_files_across_kills_test
