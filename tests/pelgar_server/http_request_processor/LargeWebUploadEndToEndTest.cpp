// Web uploads at the edges of the spool: a file past 2 GiB, generated and streamed as it is sent,
// is stored and reads back equal; a spool disk that fills is answered with its cause.
#include "EventLoopWait.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "WebApiTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace large_web_upload_test {

using namespace web_api_test;

const QByteArray kBoundary = "large-web-upload-boundary";

// The file's bytes, made again for any offset: a random block with the block's number in front.
class GeneratedFile {
public:
    static constexpr qint64 kBlockSize = 1 << 20;

    GeneratedFile()
        : m_block(kBlockSize, Qt::Uninitialized)
    {
        QRandomGenerator generator(87);
        generator.fillRange(reinterpret_cast<quint32*>(m_block.data()), kBlockSize / 4);
    }

    QByteArray bytes(qint64 offset, qint64 size) const
    {
        QByteArray out;
        while (size > 0) {
            const qint64 index = offset / kBlockSize;
            QByteArray block = m_block;
            std::memcpy(block.data(), &index, sizeof(index));
            const qint64 within = offset % kBlockSize;
            const qint64 count = std::min(size, kBlockSize - within);
            out += QByteArrayView(block).sliced(within, count);
            offset += count;
            size -= count;
        }
        return out;
    }

private:
    QByteArray m_block;
};

QByteArray basicCredentials(const QString& user, const QString& password)
{
    return "Authorization: Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

QByteArray partsHead(const QString& fileName)
{
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"message\"\r\n"
        + "Content-Type: application/json\r\n\r\n{\"content\": \"large\"}\r\n--" + kBoundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName.toUtf8()
        + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

QByteArray partsTail()
{
    return "\r\n--" + kBoundary + "--\r\n";
}

// A share of one file into the room, its bytes written as the connection takes them; the answer.
HttpAnswer streamShare(quint16 port, qint64 roomId, const QByteArray& credentials, const GeneratedFile& file,
    qint64 fileSize, QByteArray* sha1)
{
    const QByteArray head = partsHead(QStringLiteral("large.bin"));
    const QByteArray tail = partsTail();
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(socket.waitForEncrypted(kGenerousWaitMs)) << socket.errorString().toStdString();
    socket.write("POST /api/v1/share-files?roomId=" + QByteArray::number(roomId) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        + credentials + "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary
        + "\r\nContent-Length: " + QByteArray::number(head.size() + fileSize + tail.size()) + "\r\n\r\n" + head);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray received;
    qint64 sent = 0;
    const auto waiting = [&socket] { return socket.bytesToWrite() + socket.encryptedBytesToWrite(); };
    while (sent < fileSize) {
        // Nothing comes back before the body has gone, unless the server refuses it early.
        if (!runUntil([&] { return waiting() < 8 * GeneratedFile::kBlockSize || socket.bytesAvailable() > 0; }, 120000)
            || socket.bytesAvailable() > 0 || socket.state() != QAbstractSocket::ConnectedState) {
            break;
        }
        const QByteArray piece = file.bytes(sent, std::min(4 * GeneratedFile::kBlockSize, fileSize - sent));
        hash.addData(piece);
        socket.write(piece);
        sent += piece.size();
    }
    EXPECT_EQ(sent, fileSize);
    socket.write(tail);
    *sha1 = hash.result();
    std::optional<HttpAnswer> answer;
    // The server hashes the file before it answers.
    runUntil(
        [&] {
            received += socket.readAll();
            answer = HttpAnswer::takeFrom(received);
            return answer.has_value() || socket.state() != QAbstractSocket::ConnectedState;
        },
        600000);
    return answer.value_or(HttpAnswer());
}

class LargeWebUploadEndToEndTest : public ::testing::Test {
protected:
    void prepare(const QString& prefix)
    {
        m_storageDir = test_support::makeScratchDir(prefix) + "/storage";
        m_accounts = prepareAccounts(m_storageDir);
        ASSERT_FALSE(HasFailure());
        // The server spools upload parts here.
        m_tempDir = m_storageDir + QStringLiteral("/tmp");
        ASSERT_TRUE(QDir().mkpath(m_tempDir));
        m_server.setEnvironmentVariable(QStringLiteral("TMPDIR"), m_tempDir);
    }

    void start()
    {
        m_port = startServer(m_server, m_storageDir);
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
    }

    void TearDown() override
    {
        if (m_server.isRunning()) {
            m_server.sendSignal(SIGTERM);
            ASSERT_TRUE(m_server.waitForFinished());
            EXPECT_EQ(m_server.exitCode(), 0) << m_server.output().toStdString();
        }
    }

    QString alice() const
    {
        return QStringLiteral("Authorization: Basic ")
            + (QStringLiteral("alice:") + kAlicePassword).toUtf8().toBase64();
    }

    // The attachments of the room's newest message.
    QJsonArray newestAttachments(qint64 roomId)
    {
        const HttpAnswer reply = curl(m_port, QStringLiteral("GET"),
            QStringLiteral("/api/v1/rooms/%1/messages?direction=back&limit=1").arg(roomId), { alice() });
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        const QJsonArray messages = reply.json().value(QStringLiteral("messages")).toArray();
        return messages.isEmpty() ? QJsonArray()
                                  : messages.first().toObject().value(QStringLiteral("attachments")).toArray();
    }

    QStringList spooledParts() const
    {
        return QDir(m_tempDir).entryList({ QStringLiteral("pelgar-http-part-*") }, QDir::Files | QDir::Hidden);
    }

    ServerProcess m_server;
    QString m_storageDir;
    QString m_tempDir;
    Accounts m_accounts;
    quint16 m_port = 0;
};

TEST_F(LargeWebUploadEndToEndTest, FilePastTwoGibibytesIsStoredOnceAndReadsBackEqual)
{
    // Every byte passes the instrumented reader and hash several times over: past the test's bound.
    if (builtWithSanitizers()) {
        GTEST_SKIP() << "an upload past 2 GiB takes longer than the test's bound under the sanitizers";
    }
    constexpr qint64 kFileSize = (qint64(1) << 31) + 4096;
    // The spool, the stored file (linked to it on one file system, copied otherwise) and room.
    constexpr qint64 kSpaceNeeded = qint64(6) << 30;
    const QString scratch = test_support::makeScratchDir(QStringLiteral("large-web-upload-space"));
    if (QStorageInfo(scratch).bytesAvailable() < kSpaceNeeded) {
        GTEST_SKIP() << "A web upload of " << kFileSize << " bytes needs about " << kSpaceNeeded << " bytes free under "
                     << scratch.toStdString() << "; fewer are free.";
    }
    prepare(QStringLiteral("large-web-upload"));
    ASSERT_NO_FATAL_FAILURE(start());

    const GeneratedFile file;
    QByteArray sha1;
    const HttpAnswer answer = streamShare(m_port, m_accounts.releaseRoomId,
        basicCredentials(QStringLiteral("alice"), kAlicePassword), file, kFileSize, &sha1);
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString() << answer.body.toStdString()
                                  << m_server.output().right(4000).toStdString();
    // Nothing of it stays in the spool once it is stored.
    EXPECT_TRUE(runUntil([this] { return spooledParts().isEmpty(); }, kGenerousWaitMs))
        << spooledParts().join(' ').toStdString();

    const QJsonArray attachments = newestAttachments(m_accounts.releaseRoomId);
    ASSERT_EQ(attachments.size(), 1);
    const QJsonObject attachment = attachments.first().toObject();
    EXPECT_EQ(attachment.value(QStringLiteral("fileSize")).toInteger(), kFileSize);
    EXPECT_EQ(attachment.value(QStringLiteral("fileChecksum")).toString(), QString::fromLatin1(sha1.toHex()));

    // The bytes around the 2 GiB mark and the file's end, read back by ranges.
    const qint64 id = attachment.value(QStringLiteral("attachmentId")).toInteger();
    const struct {
        qint64 from;
        qint64 size;
    } ranges[] = { { (qint64(1) << 31) - 8192, 12288 }, { kFileSize - 100, 100 } };
    for (const auto& range : ranges) {
        const HttpAnswer read
            = curl(m_port, QStringLiteral("GET"), QStringLiteral("/api/v1/attachments/%1/large.bin").arg(id),
                { alice(), QStringLiteral("Range: bytes=%1-%2").arg(range.from).arg(range.from + range.size - 1) });
        EXPECT_EQ(read.status, 206) << read.head.toStdString();
        EXPECT_TRUE(read.body == file.bytes(range.from, range.size)) << range.from;
    }
}

// Runs in the server's child process before its program: the spool folder becomes a small file
// system of its own, seen by the server alone. False when the system does not permit it.
bool mountSmallSpool(const QByteArray& folder)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without the right to make a mount namespace, a user namespace may give it.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        const auto writeFile = [](const char* path, const QByteArray& text) {
            const int fd = ::open(path, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
            if (fd >= 0) {
                ::close(fd);
            }
            return ok;
        };
        writeFile("/proc/self/setgroups", "deny");
        if (!writeFile("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
            || !writeFile("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1")) {
            return false;
        }
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=8m") == 0;
}

// Whether mountSmallSpool works here, tried in a child of its own.
bool canMountSmallSpool(const QByteArray& folder)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(mountSmallSpool(folder) ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(LargeWebUploadEndToEndTest, FullSpoolDiskIsAnsweredWithItsCause)
{
    // The mount is made by the server's child between its start and its program; instrumented,
    // that set-up dies of a stack overflow inside Qt's start of the child.
    if (builtWithSanitizers()) {
        GTEST_SKIP() << "the child-process set-up that mounts the spool crashes under the sanitizers";
    }
    prepare(QStringLiteral("full-spool"));
    const QByteArray folder = QFile::encodeName(m_tempDir);
    if (!canMountSmallSpool(folder)) {
        GTEST_SKIP() << "A small file system for the spool needs a mount namespace (root, or user namespaces); "
                        "neither is permitted here.";
    }
    m_server.setChildProcessModifier([folder] {
        if (!mountSmallSpool(folder)) {
            ::_exit(97);
        }
    });
    ASSERT_NO_FATAL_FAILURE(start());
    const GeneratedFile file;
    const QString contentType = QStringLiteral("Content-Type: multipart/form-data; boundary=") + kBoundary;
    const QString path = QStringLiteral("/api/v1/share-files?roomId=%1").arg(m_accounts.releaseRoomId);

    // Twice the spool's room: the answer tells why it was not stored, and so does the log.
    const HttpAnswer full = curl(m_port, QStringLiteral("POST"), path, { alice(), contentType },
        partsHead(QStringLiteral("big.bin")) + file.bytes(0, 16 << 20) + partsTail());
    EXPECT_EQ(full.status, 507) << full.head.toStdString() << full.body.toStdString();
    EXPECT_EQ(full.json().value(QStringLiteral("errorText")).toString(),
        QStringLiteral("The server's disk is full; the upload was not stored"));
    EXPECT_TRUE(m_server.waitForOutput(QStringLiteral("No space left on device")));
    EXPECT_TRUE(newestAttachments(m_accounts.releaseRoomId).isEmpty());

    // The room came back with the failed part's file: a small upload goes through.
    const HttpAnswer small = curl(m_port, QStringLiteral("POST"), path, { alice(), contentType },
        partsHead(QStringLiteral("small.bin")) + file.bytes(0, 1 << 20) + partsTail());
    EXPECT_EQ(small.status, 200) << small.head.toStdString() << small.body.toStdString();
    const QJsonArray attachments = newestAttachments(m_accounts.releaseRoomId);
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.first().toObject().value(QStringLiteral("fileSize")).toInteger(), 1 << 20);
}

} // namespace large_web_upload_test
