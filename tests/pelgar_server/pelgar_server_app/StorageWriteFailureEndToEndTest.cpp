// A first start whose storage folder takes only so many more bytes, on a nearly full disk or
// under a limit of the file size: it ends with code 1 and a critical line naming the system's
// reason, or it serves with what it wrote on disk; it never dies of a signal.
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "SmallStorageDisk.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserEngine.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <sys/resource.h>

namespace storage_write_failure_test {

constexpr qint64 kKiB = 1024;

// A database without users, as a first start finds it, with push notifications off.
QString prepareFirstRun(const QString& scratch)
{
    const QString preparedDir = scratch + "/prepared";
    prepareServerStorage(preparedDir);
    return preparedDir;
}

bool hasCriticalLineNaming(const QString& output, const QStringList& causes)
{
    for (const QString& line : output.split('\n')) {
        if (line.contains(" CRITICAL ") && std::any_of(causes.cbegin(), causes.cend(), [&](const QString& cause) {
                return line.contains(cause);
            })) {
            return true;
        }
    }
    return false;
}

// Waits for the outcome of the start: true when the server answers, false when it ended with 1
// and a critical line that names one of the causes (a failure of the test otherwise).
bool servesOrEndsWithOneNaming(ServerProcess& server, const QStringList& causes)
{
    // A start that fails late ends at the first turn of the event loop, before any answer.
    if (server.waitForOutput(QStringLiteral(". Waiting for incoming connections."), 120000)) {
        raw_protocol::Client client(server.boundPort());
        client.send(raw_protocol::kPingRequest, raw_protocol::Items().int32(1).int64(0).int16(0));
        runUntil([&] { return client.hasReceived(raw_protocol::kPingResponse) || !server.isRunning(); }, 120000);
        if (client.hasReceived(raw_protocol::kPingResponse)) {
            return true;
        }
    }
    EXPECT_TRUE(server.waitForFinished(120000));
    // -1 after a signal.
    EXPECT_EQ(server.exitCode(), 1) << server.output().toStdString();
    EXPECT_TRUE(hasCriticalLineNaming(server.output(), causes)) << server.output().toStdString();
    return false;
}

void stop(ServerProcess& server)
{

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

TEST(StorageWriteFailureEndToEndTest, AStartOnANearlyFullDiskEndsWithOneAndSaysSoOrServes)
{
    const QString scratch = test_support::makeScratchDir(QStringLiteral("nearly-full-disk"));
    const QString preparedDir = prepareFirstRun(scratch);
    const QString mountPoint = scratch + "/storage";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    if (!SmallStorageDisk(preparedDir, mountPoint, 0).isPermitted()) {
        GTEST_SKIP() << "This machine does not let a process mount a file system of its own (unshare -m and a "
                        "tmpfs need CAP_SYS_ADMIN): the nearly full disk is not tried here; the limit of the file "
                        "size is.";
    }
    constexpr qint64 kRoomEnough = 1024 * kKiB;
    for (const qint64 freeBytes : { 0LL, 12 * kKiB, 24 * kKiB, 48 * kKiB, kRoomEnough }) {
        SCOPED_TRACE(freeBytes);
        const SmallStorageDisk disk(preparedDir, mountPoint, freeBytes);
        ServerProcess server;
        disk.use(server);
        ASSERT_TRUE(server.start({ "--listen", "127.0.0.1:0", "--storage-dir", mountPoint }));
        const bool serves
            = servesOrEndsWithOneNaming(server, { "No space left on device", "database or disk is full" });
        if (freeBytes == kRoomEnough) {
            ASSERT_TRUE(serves);
            raw_protocol::Client client(server.boundPort());
            raw_protocol::handshake(client, 1, server.boundPort());
            EXPECT_EQ(raw_protocol::login(client, 2, "admin", "admin").status, 0);
        }
        if (serves) {
            stop(server);
        }
    }
}

// A limit of the file size stands for a full disk where no file system of its own can be had; a
// start that serves has its first accounts on disk.
TEST(StorageWriteFailureEndToEndTest, AStartThatMayWriteOnlySoMuchEndsWithOneAndSaysWhyOrServes)
{
    const QString scratch = test_support::makeScratchDir(QStringLiteral("file-size-limit"));
    const QString preparedDir = prepareFirstRun(scratch);
    for (const qint64 limit : { 0LL, 4 * kKiB, 64 * kKiB, 128 * kKiB, 1024 * kKiB }) {
        SCOPED_TRACE(limit);
        const QString storageDir = scratch + QStringLiteral("/storage-%1").arg(limit);
        ASSERT_TRUE(QDir().mkpath(storageDir));
        ASSERT_TRUE(QFile::copy(serverDatabasePath(preparedDir), serverDatabasePath(storageDir)));
        ServerProcess server;
        server.setChildProcessModifier([limit] {
            // A write past the limit then fails with EFBIG rather than ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit both { rlim_t(limit), rlim_t(limit) };
            ::setrlimit(RLIMIT_FSIZE, &both);
        });
        ASSERT_TRUE(server.start({ "--listen", "127.0.0.1:0", "--storage-dir", storageDir }));
        if (!servesOrEndsWithOneNaming(server, { "File too large", "disk I/O error" })) {
            EXPECT_LT(limit, 1024 * kKiB) << "a mebibyte is room enough for a first start";
            continue;
        }
        stop(server);
        prepareServerStorage(storageDir, [](Engine& engine) {
            for (const char* userName : { "admin", "bob", "alice" }) {
                EXPECT_FALSE(engine.userEngine()->userByUserName(userName).isNull()) << userName;
            }
        });
    }
}

} // namespace storage_write_failure_test
