// What a crash or a full disk leaves for the next user, seen by native and web clients written
// from the byte forms: files of uploads whose records were never stored and spooled bodies are
// gone at the start, a new attachment never shows another's bytes, a size no file can have is
// refused, an upload checked again after a stop is ready only with a whole file, an operator's
// files are kept and named in a short line, and a write the full disk kept from being stored is
// answered so.
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "SmallStorageDisk.h"
#include "TestEnvironment.h"
#include "TextMarkupType.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"
#include "WebApiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>

namespace attachment_leftovers_test {

using namespace web_api_test;
using raw_protocol::byteArrayItem;
using raw_protocol::LoggedInClient;
using raw_protocol::Message;
using raw_protocol::numberItem;

// The messages, by the order a client uses them in here.
constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr quint16 kCreateAttachmentRequest = 112;
constexpr quint16 kCreateAttachmentResponse = 113;
constexpr quint16 kAttachmentCreatedEvent = 116;
constexpr quint16 kAttachmentFileInfoRequest = 76;
constexpr quint16 kAttachmentFileInfoResponse = 77;
constexpr quint16 kAttachmentChunkRequest = 42;
constexpr quint16 kAttachmentChunkResponse = 43;
constexpr quint16 kAttachmentThumbnailRequest = 110;
constexpr quint16 kAttachmentThumbnailResponse = 111;
constexpr quint16 kSetAttachmentFileChecksumRequest = 266;
constexpr quint16 kSetAttachmentFileChecksumResponse = 267;
constexpr quint16 kAppendAttachmentChunkRequest = 39;
constexpr quint16 kAppendAttachmentChunkResponse = 40;

constexpr qint64 kCommonError = 1;
constexpr qint64 kServerError = 3;
const QString kDiskFullText = QStringLiteral("The server's disk is full; the request was not stored.");

void writeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

raw_protocol::ErrorItem errorOf(const Message& response, int index = 1)
{
    return raw_protocol::readErrorItem(byteArrayItem(response, index)).value_or(raw_protocol::ErrorItem { -1, {} });
}

// The id of the attachment a CreateAttachmentResponse carries; 0 for the null attachment.
qint64 createdAttachmentId(const Message& response)
{
    const std::optional<QList<raw_protocol::Item>> record = raw_protocol::readItems(byteArrayItem(response, 2));
    return record && !record->isEmpty() ? record->first().value.toLongLong() : 0;
}

QString bearer(const QByteArray& token)
{
    return QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(token.toHex());
}

TEST(AttachmentLeftoversEndToEndTest, WhatACrashLeftIsGoneAtTheStartAndANewAttachmentShowsNoOnesBytes)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("attachment-leftovers")) + "/storage";
    const Accounts accounts = prepareAccounts(storageDir);
    ASSERT_FALSE(HasFailure());
    // A web upload of Bob's that a kill cut off before its record was stored, at the place of
    // the next attachment id, with a thumbnail, a file on its way into place, and the spooled
    // body of another upload.
    const QByteArray bobsBytes = "Bob's bytes, whose attachment was never stored";
    const QString orphan = storedAttachmentFilePath(storageDir, 1);
    const QString spooled = storageDir + "/tmp/pelgar-http-part-Ab12Cd";
    const QStringList leftovers { orphan, orphan + "_thumb.png", orphan + ".incoming", spooled };
    for (const QString& path : leftovers) {
        writeFile(path, bobsBytes);
    }
    ASSERT_FALSE(HasFailure());

    ServerProcess server;
    const quint16 port = startServer(server, storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    for (const QString& path : leftovers) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
    EXPECT_TRUE(server.output().contains("Removed a file without a stored attachment: " + orphan))
        << server.output().toStdString();
    EXPECT_TRUE(server.output().contains("Removed an upload spool file left by a crash: " + spooled))
        << server.output().toStdString();

    LoggedInClient alice(port, QStringLiteral("alice"), kAlicePassword);
    const qint64 messageId = postNatively(alice, accounts.releaseRoomId, QStringLiteral("with a file"));
    ASSERT_GT(messageId, 0);

    // A size no file has: refused with its reason, nothing made.
    alice.send(kCreateAttachmentRequest,
        alice.request().int64(accounts.releaseRoomId).int64(messageId).string("minus.bin").int64(-5));
    std::optional<Message> created = alice.expect(kCreateAttachmentResponse);
    ASSERT_TRUE(created);
    EXPECT_EQ(errorOf(*created).code, kCommonError);
    EXPECT_EQ(errorOf(*created).text.toStdString(), "Attachment file size cannot be negative: -5.");
    EXPECT_EQ(createdAttachmentId(*created), 0);
    EXPECT_FALSE(alice.hasReceived(kAttachmentCreatedEvent));

    // Alice's new attachment takes the id whose place Bob's file held: it has nothing yet.
    alice.send(kCreateAttachmentRequest,
        alice.request().int64(accounts.releaseRoomId).int64(messageId).string("mine.bin").int64(bobsBytes.size()));
    created = alice.expect(kCreateAttachmentResponse);
    ASSERT_TRUE(created);
    EXPECT_EQ(errorOf(*created).code, 0);
    const qint64 id = createdAttachmentId(*created);
    ASSERT_EQ(id, 1) << "the orphan lay at the place of another id";

    alice.send(kAttachmentFileInfoRequest, alice.request().int64(id));
    const std::optional<Message> facts = alice.expect(kAttachmentFileInfoResponse);
    ASSERT_TRUE(facts);
    ASSERT_EQ(raw_protocol::itemTypes(*facts),
        QList<int>(
            { raw_protocol::kItemInt32, raw_protocol::kItemInt64, raw_protocol::kItemBool, raw_protocol::kItemInt64 }));
    EXPECT_FALSE(facts->items.at(2).value.toBool());
    EXPECT_EQ(numberItem(*facts, 3), 0);

    alice.send(kAttachmentChunkRequest, alice.request().int64(id).int64(0).int32(1024));
    const std::optional<Message> chunk = alice.expect(kAttachmentChunkResponse);
    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->items.size(), 5);
    EXPECT_TRUE(byteArrayItem(*chunk, 4).isEmpty()) << byteArrayItem(*chunk, 4).toStdString();

    alice.send(kAttachmentThumbnailRequest, alice.request().int64(id));
    const std::optional<Message> thumbnail = alice.expect(kAttachmentThumbnailResponse);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(errorOf(*thumbnail).text.toStdString(), "Cannot read attachment thumbnail");

    const HttpAnswer download = curl(
        port, QStringLiteral("GET"), QStringLiteral("/api/v1/attachments/%1/mine.bin").arg(id), { bearer(kBobToken) });
    EXPECT_EQ(download.status, 404) << download.body.toStdString();
    EXPECT_FALSE(download.body.contains(bobsBytes));

    // A web upload still lands whole, once its record is stored.
    const QString upload = test_support::makeScratchDir(QStringLiteral("attachment-leftovers-upload")) + "/up.bin";
    writeFile(upload, "uploaded through the web");
    const QByteArray message = QJsonDocument(QJsonObject { { "content", "web" } }).toJson(QJsonDocument::Compact);
    QProcess curlUpload;
    curlUpload.start(QStringLiteral("curl"),
        { "-sk", "-o", "/dev/null", "-w", "%{http_code}", "-H", bearer(kBobToken), "-F",
            "message=" + QString::fromUtf8(message) + ";type=application/json", "-F", "file=@" + upload,
            QStringLiteral("https://127.0.0.1:%1/api/v1/share-files?roomId=%2")
                .arg(port)
                .arg(accounts.releaseRoomId) });
    ASSERT_TRUE(curlUpload.waitForFinished(120000));
    EXPECT_EQ(curlUpload.readAllStandardOutput(), "200");
    const HttpAnswer uploaded
        = curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/attachments/2/up.bin"), { bearer(kBobToken) });
    EXPECT_EQ(uploaded.status, 200) << uploaded.body.toStdString();
    EXPECT_EQ(uploaded.body, "uploaded through the web");

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

// Uploads a stop left in the server's check, without a declared checksum as the web leaves
// them: one whose file has another length than its attachment fails the check at the start and
// is not served; the whole one is made ready with its hash.
TEST(AttachmentLeftoversEndToEndTest, AnUploadCheckedAgainAfterAStopIsReadyOnlyWithAFileOfItsLength)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("attachment-recheck")) + "/storage";
    const Accounts accounts = prepareAccounts(storageDir);
    ASSERT_FALSE(HasFailure());
    constexpr qint64 kAttachmentSize = 4096;
    const QList<qint64> fileSizes { 1000, 9000, kAttachmentSize };
    QList<Attachment> stored;
    prepareServerStorage(storageDir, [&](Engine& engine) {
        const qint64 messageId
            = engine.textMessageEngine()->createTextMessageFromFields(accounts.aliceId, accounts.releaseRoomId, 0,
                TextMessageType::Regular, TextMarkupType::TextHtml, QStringLiteral("files"), TextMessageProperties());
        for (const qint64 fileSize : fileSizes) {
            stored.append(engine.attachmentEngine()->createAttachmentForTextMessage(
                messageId, QStringLiteral("%1.bin").arg(fileSize), kAttachmentSize));
            engine.attachmentEngine()->setAttachmentState(
                stored.last().attachmentId(), AttachmentState::ChecksumVerificationOnServerSideInProgress);
        }
    });
    for (qsizetype i = 0; i < stored.size(); ++i) {
        writeFile(storedAttachmentFilePath(storageDir, stored.at(i).attachmentId()), QByteArray(fileSizes.at(i), 'x'));
    }
    ASSERT_FALSE(HasFailure());

    ServerProcess server;
    const quint16 port = startServer(server, storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    const auto described = [&](const Attachment& attachment) {
        return curl(port, QStringLiteral("GET"),
            QStringLiteral("/api/v1/attachments/%1").arg(attachment.attachmentId()), { bearer(kBobToken) })
            .json();
    };
    const auto download = [&](const Attachment& attachment) {
        return curl(port, QStringLiteral("GET"),
            QStringLiteral("/api/v1/attachments/%1/%2").arg(attachment.attachmentId()).arg(attachment.fileName()),
            { bearer(kBobToken) });
    };
    const QString ready = AttachmentState(AttachmentState::ReadyForDownloadFromServerToClient).name();
    const Attachment& whole = stored.last();
    ASSERT_TRUE(
        runUntil([&] { return described(whole).value(QStringLiteral("attachmentState")).toString() == ready; }, 60000));
    EXPECT_EQ(download(whole).body, QByteArray(kAttachmentSize, 'x'));
    for (const Attachment& cut : stored.first(2)) {
        SCOPED_TRACE(cut.fileName().toStdString());
        const QJsonObject description = described(cut);
        EXPECT_EQ(description.value(QStringLiteral("attachmentState")).toString().toStdString(),
            AttachmentState(AttachmentState::ChecksumVerificationOnServerSideFailed).name().toStdString());
        EXPECT_EQ(description.value(QStringLiteral("fileChecksum")).toString().toStdString(), "");
        const HttpAnswer answer = download(cut);
        EXPECT_NE(answer.status, 200) << answer.head.toStdString();
    }

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

// An operator's folder of many files that are not the store's, beside files of attachments that
// were never stored: the start removes the latter, keeps the former and writes no line that grows
// with their number.
TEST(AttachmentLeftoversEndToEndTest, ManyForeignFilesAreKeptAndNamedInAShortLine)
{
    constexpr int kForeignFiles = 100000;
    constexpr int kOrphans = 1000;
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("attachment-sweep")) + "/storage";
    prepareAccounts(storageDir);
    const QString foreignFolder = storageDir + "/attachments/ab/cd";
    ASSERT_TRUE(QDir().mkpath(foreignFolder));
    for (int i = 0; i < kForeignFiles; ++i) {
        QFile file(foreignFolder + QStringLiteral("/note-%1.txt").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList orphans;
    for (qint64 id = 1; id <= kOrphans; ++id) {
        orphans.append(storedAttachmentFilePath(storageDir, id));
        writeFile(orphans.last(), "never stored");
    }
    ASSERT_FALSE(HasFailure());

    ServerProcess server;
    ASSERT_NE(startServer(server, storageDir), 0) << server.output().left(1 << 16).toStdString();
    EXPECT_EQ(QDir(foreignFolder).entryList(QDir::Files).size(), kForeignFiles);
    EXPECT_EQ(
        std::count_if(orphans.cbegin(), orphans.cend(), [](const QString& path) { return QFileInfo::exists(path); }),
        0);
    const QString output = server.output();
    EXPECT_TRUE(output.contains(
        QStringLiteral("Start-up sweep: %1 attachment files without a stored attachment removed.").arg(kOrphans)));
    EXPECT_TRUE(output.contains(
        QStringLiteral("Start-up sweep: %1 entries that are not attachment files left in place:").arg(kForeignFiles)));
    const QStringList lines = output.split('\n');
    const auto longest = std::max_element(lines.cbegin(), lines.cend(),
        [](const QString& shorter, const QString& longer) { return shorter.size() < longer.size(); });
    EXPECT_LE(longest->toUtf8().size(), 64 * 1024) << longest->left(300).toStdString();

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().right(1 << 16).toStdString();
}

// A web upload whose server is killed after its body has arrived and before its answer: the body
// is spooled under the storage folder by default (no TMPDIR set here), so the next start finds
// and removes it. The file is large enough that hashing it keeps the spool named for a while.
TEST(AttachmentLeftoversEndToEndTest, ASpoolLeftByAKillIsGoneAtTheNextStart)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("attachment-spool-kill")) + "/storage";
    const Accounts accounts = prepareAccounts(storageDir);
    ASSERT_FALSE(HasFailure());
    const QString upload = test_support::makeScratchDir(QStringLiteral("attachment-spool-kill-upload")) + "/big.bin";
    {
        QFile file(upload);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(256) << 20));
    }
    ServerProcess server;
    const quint16 port = startServer(server, storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();

    QProcess curlUpload;
    curlUpload.start(QStringLiteral("curl"),
        { "-sk", "-S", "-H", bearer(kBobToken), "-F", "message={\"content\":\"big\"};type=application/json", "-F",
            "file=@" + upload,
            QStringLiteral("https://127.0.0.1:%1/api/v1/share-files?roomId=%2")
                .arg(port)
                .arg(accounts.releaseRoomId) });
    const QDir spoolDir(storageDir + QStringLiteral("/tmp"));
    QString left;
    ASSERT_TRUE(runUntil(
        [&] {
            const QStringList names
                = spoolDir.entryList({ QStringLiteral("pelgar-http-part-*") }, QDir::Files | QDir::Hidden);
            if (!names.isEmpty()) {
                left = spoolDir.filePath(names.first());
                server.sendSignal(SIGKILL);
            }
            return !left.isEmpty() || curlUpload.state() == QProcess::NotRunning;
        },
        240000))
        << server.output().toStdString();
    ASSERT_FALSE(left.isEmpty()) << "the upload ended before its spool was seen: " << curlUpload.readAll().toStdString()
                                 << server.output().toStdString();
    ASSERT_TRUE(server.waitForFinished());
    curlUpload.waitForFinished(kGenerousWaitMs);
    ASSERT_TRUE(QFileInfo::exists(left)) << "answered before the kill: " << server.output().toStdString();

    ServerProcess restarted;
    ASSERT_NE(startServer(restarted, storageDir), 0) << restarted.output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(restarted.output().contains("Removed an upload spool file left by a crash: " + left))
        << restarted.output().toStdString();
    restarted.sendSignal(SIGTERM);
    ASSERT_TRUE(restarted.waitForFinished());
    EXPECT_EQ(restarted.exitCode(), 0) << restarted.output().toStdString();
}

// A server whose storage folder is a small file system of its own, in a mount namespace of its
// own: the database copied in, and a few mebibytes free.
class FullDiskServer {
public:
    static constexpr qint64 kFreeBytes = 2 * 1024 * 1024;

    FullDiskServer(const QString& preparedDir, const QString& mountPoint)
        : m_disk(preparedDir, mountPoint, kFreeBytes)
    {
    }

    bool isPermitted() const { return m_disk.isPermitted(); }

    quint16 start()
    {
        m_disk.use(m_server);
        return startServer(m_server, m_disk.mountPoint());
    }

    ServerProcess& server() { return m_server; }

private:
    const SmallStorageDisk m_disk;
    ServerProcess m_server;
};

TEST(FullDiskEndToEndTest, AWriteTheFullDiskKeptFromBeingStoredIsAnsweredSo)
{
    const QString scratch = test_support::makeScratchDir(QStringLiteral("full-disk"));
    const QString preparedDir = scratch + "/prepared";
    const Accounts accounts = prepareAccounts(preparedDir);
    const QString mountPoint = scratch + "/storage";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    FullDiskServer full(preparedDir, mountPoint);
    if (!full.isPermitted()) {
        GTEST_SKIP() << "This machine does not let a process mount a file system of its own (unshare -m and a "
                        "tmpfs need CAP_SYS_ADMIN): the full disk is not tried.";
    }
    const quint16 port = full.start();
    ASSERT_NE(port, 0) << full.server().output().toStdString();

    // Alice fills the disk with an upload, as any user may.
    LoggedInClient alice(port, QStringLiteral("alice"), kAlicePassword);
    const qint64 messageId = postNatively(alice, accounts.releaseRoomId, QStringLiteral("filler"));
    ASSERT_GT(messageId, 0);
    alice.send(kCreateAttachmentRequest,
        alice.request()
            .int64(accounts.releaseRoomId)
            .int64(messageId)
            .string("filler.bin")
            .int64(64 * FullDiskServer::kFreeBytes));
    const std::optional<Message> created = alice.expect(kCreateAttachmentResponse);
    ASSERT_TRUE(created);
    const qint64 id = createdAttachmentId(*created);
    ASSERT_GT(id, 0);
    alice.send(kSetAttachmentFileChecksumRequest, alice.request().int64(id).byteArray(QByteArray(20, 'c')));
    ASSERT_TRUE(alice.expect(kSetAttachmentFileChecksumResponse));
    const QByteArray chunk(256 * 1024, 'f');
    qint64 offset = 0;
    qint64 outcome = 0;
    for (int i = 0; i < 64 && outcome == 0; ++i) {
        alice.send(kAppendAttachmentChunkRequest, alice.request().int64(id).int64(offset).byteArray(chunk));
        const std::optional<Message> appended = alice.expect(kAppendAttachmentChunkResponse);
        ASSERT_TRUE(appended);
        outcome = numberItem(*appended, 3);
        offset += chunk.size();
    }
    ASSERT_EQ(outcome, 5) << "the disk never filled (FileWriteError)";

    // A post on the full disk: the answer says why, and the connection closes.
    alice.send(kCreateTextMessageRequest,
        alice.request().int64(accounts.releaseRoomId).int64(0).int16(0).int8(1).string("lost").byteArray({}));
    const std::optional<Message> posted = alice.expect(kCreateTextMessageResponse);
    ASSERT_TRUE(posted) << full.server().output().right(4000).toStdString();
    EXPECT_EQ(errorOf(*posted).code, kServerError);
    EXPECT_EQ(errorOf(*posted).text, kDiskFullText);
    EXPECT_TRUE(alice.connection().waitForDisconnected());

    // The same through the web: a status and a text.
    const HttpAnswer web
        = curl(port, QStringLiteral("POST"), QStringLiteral("/api/v1/rooms/%1/messages").arg(accounts.releaseRoomId),
            { bearer(kBobToken), QStringLiteral("Content-Type: application/json") },
            QJsonDocument(QJsonObject { { "content", "lost too" } }).toJson(QJsonDocument::Compact));
    EXPECT_EQ(web.status, 507) << web.head.toStdString();
    EXPECT_EQ(QString::fromUtf8(web.body), kDiskFullText);
    EXPECT_TRUE(full.server().output().contains("database or disk is full"));

    full.server().sendSignal(SIGKILL);
    EXPECT_TRUE(full.server().waitForFinished());
}

} // namespace attachment_leftovers_test
