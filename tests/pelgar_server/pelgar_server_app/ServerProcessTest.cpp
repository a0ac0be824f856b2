#include "ServerProcess.h"
#include "EventLoopWait.h"
#include "LocalDataItem.h"
#include "LocalDataItemDao.h"
#include "LocalDataItemDataType.h"
#include "Sanitizers.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserDao.h"
#include "storage_impl/StorageImpl.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

bool holdUdpPortWhoseTcpTwinIsFree(QUdpSocket& occupant)
{
    const quint16 first = quint16(20000 + ::getpid() % 10000);
    for (quint16 port = first; port < first + 2000; ++port) {
        if (!occupant.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress)) {
            continue;
        }
        if (QTcpServer().listen(QHostAddress::LocalHost, port)) {
            return true;
        }
        occupant.close();
    }
    return false;
}

// Reads what a stopped server left in its database.
class StoppedServerDatabase {
public:
    explicit StoppedServerDatabase(const QString& storageDir)
        : m_storage(serverDatabasePath(storageDir), nullptr)
    {
    }

    User userByName(const QString& userName) { return m_storage.userDao()->selectUserByUserName(userName); }
    int storageCacheSnapshotCount()
    {
        return int(m_storage.localDataItemDao()
                       ->selectLocalDataItemsByDataType(LocalDataItemDataType::StorageCache, -1)
                       .size());
    }

private:
    StorageImpl m_storage;
};

// A folder this process cannot write into: one of its own made read-only where permissions
// bind it, else one of the kernel's, where nobody may create a file; empty when there is none.
QString unwritableFolder()
{
    const auto isWritable = [](const QString& folder) {
        QFile probe(folder + QStringLiteral("/probe"));
        if (!probe.open(QIODevice::WriteOnly)) {
            return false;
        }
        probe.remove();
        return true;
    };
    const QString own = test_support::makeScratchDir(QStringLiteral("read-only"));
    QFile::setPermissions(own, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    if (!isWritable(own)) {
        return own;
    }
    const QString kernel = QStringLiteral("/sys");
    return QFileInfo(kernel).isDir() && !isWritable(kernel) ? kernel : QString();
}

// The preload library that fakes the clocks of a program started with it; empty when it is not
// installed.
QString fakeTimeLibrary()
{
    for (const char* path : { "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
             "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1", "/usr/lib/faketime/libfaketimeMT.so.1",
             "/usr/local/lib/faketime/libfaketimeMT.so.1" }) {
        if (QFileInfo::exists(QLatin1String(path))) {
            return QLatin1String(path);
        }
    }
    return QString();
}

// The state letter of /proc/PID/stat ('T' for stopped), 0 when unreadable.
char processState(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold blanks; the state follows its closing one.
    const qsizetype end = text.lastIndexOf(") ");
    return end >= 0 && end + 2 < text.size() ? text.at(end + 2) : 0;
}

class ServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override { m_storageDir = test_support::makeScratchDir(QStringLiteral("server")) + "/storage"; }

    QString m_storageDir;
};

TEST_F(ServerProcessTest, QuitSignalsEndTheServerCleanly)
{
    for (const int signalNumber : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signalNumber);
        ServerProcess server;
        ASSERT_NE(server.startListening(m_storageDir), 0) << server.output().toStdString();
        ASSERT_TRUE(QFileInfo::exists(serverDatabasePath(m_storageDir) + ".lock"));

        server.sendSignal(signalNumber);
        ASSERT_TRUE(server.waitForFinished());
        EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
        EXPECT_TRUE(server.output().contains("Quitting...")) << server.output().toStdString();
        EXPECT_FALSE(QFileInfo::exists(serverDatabasePath(m_storageDir) + ".lock"));
        EXPECT_EQ(StoppedServerDatabase(m_storageDir).storageCacheSnapshotCount(), 1);
    }
}

TEST_F(ServerProcessTest, SecondServerOnTheSameStorageFolderIsRefused)
{
    ServerProcess first;
    ASSERT_NE(first.startListening(m_storageDir), 0) << first.output().toStdString();

    ServerProcess second;
    ASSERT_TRUE(second.start({ "--listen", "127.0.0.1:0", "--storage-dir", m_storageDir }));
    ASSERT_TRUE(second.waitForFinished());
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.output().contains("Database is locked by another process.")) << second.output().toStdString();
    EXPECT_EQ(second.boundPort(), 0);

    EXPECT_TRUE(first.isRunning());
    first.sendSignal(SIGTERM);
    ASSERT_TRUE(first.waitForFinished());
    EXPECT_EQ(first.exitCode(), 0);
}

// An address the server cannot have ends the start before anything is written: no database
// change, no certificate, no account, no lock file; and it ends at once, without threads left
// running. A port that cannot be bound ends it with 255, a host name (an error of the command
// line) with 1.
TEST_F(ServerProcessTest, AnAddressThatCannotBeHadEndsTheStartBeforeAnythingIsWritten)
{
    QTcpServer tcpOccupant;
    ASSERT_TRUE(tcpOccupant.listen(QHostAddress::LocalHost, 0));
    // Bound without address sharing, so that the server's intercom socket cannot join it. Its
    // TCP twin must be free for the server to get as far as the UDP bind; below the ephemeral
    // range no outgoing connection of the busy machine takes it in the meantime.
    QUdpSocket udpOccupant;
    ASSERT_TRUE(holdUdpPortWhoseTcpTwinIsFree(udpOccupant));
    const QString udpPort = QString::number(udpOccupant.localPort());
    const struct {
        QString listen;
        QString message;
        int exitCode;
    } cases[] = {
        { "127.0.0.1:" + QString::number(tcpOccupant.serverPort()),
            "Cannot listen on 127.0.0.1:" + QString::number(tcpOccupant.serverPort()) + ". Error from QTcpServer: ",
            255 },
        { "localhost:0", "Cannot listen on localhost:0. The host is not an IP address.", 1 },
        { "localhost:" + QString::number(tcpOccupant.serverPort()),
            "Cannot listen on localhost:" + QString::number(tcpOccupant.serverPort())
                + ". The host is not an IP address.",
            1 },
        { "127.0.0.1:" + udpPort, "Failed to bind UDP socket to port: " + udpPort, 255 },
    };
    prepareServerStorage(m_storageDir);
    const QStringList prepared = storageFolderContents(m_storageDir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listen.toStdString());
        ServerProcess refused;
        ASSERT_TRUE(refused.start({ "--listen", c.listen, "--storage-dir", m_storageDir, "--create-admin", "--username",
            "root", "--password", "Secret-1" }));
        ASSERT_TRUE(refused.waitForFinished(120000)) << refused.output().toStdString();
        EXPECT_EQ(refused.exitCode(), c.exitCode) << refused.output().toStdString();
        EXPECT_TRUE(refused.output().contains(c.message)) << refused.output().toStdString();
        EXPECT_FALSE(refused.output().contains("Admin account created"));
        EXPECT_EQ(storageFolderContents(m_storageDir), prepared) << refused.output().toStdString();
    }
}

// An IPv6 address may be written with or without brackets.
TEST_F(ServerProcessTest, AnIpv6ListenAddressMayStandInBrackets)
{
    if (!QTcpServer().listen(QHostAddress::LocalHostIPv6, 0)) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    for (const char* listen : { "[::1]:0", "::1:0" }) {
        SCOPED_TRACE(listen);
        ServerProcess server;
        ASSERT_TRUE(server.start({ "--listen", listen, "--storage-dir", m_storageDir }));
        ASSERT_TRUE(server.waitForOutput(". Waiting for incoming connections.", 120000))
            << server.output().toStdString();
        EXPECT_TRUE(server.output().contains("Successfully bound to ::1:")) << server.output().toStdString();
        server.sendSignal(SIGTERM);
        ASSERT_TRUE(server.waitForFinished());
        EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
    }
}

TEST_F(ServerProcessTest, StartupFailuresExitWithOneAfterTheEventLoopStarts)
{
    // A plain file where a folder is needed.
    const QString file = test_support::makeScratchDir(QStringLiteral("blocked")) + "/file";
    {
        QFile blocker(file);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const struct {
        QString storageDir;
        QString message;
    } cases[] = {
        { file + "/inner/storage", "Cannot create storage folder:" },
        { file, "Cannot create directory:" },
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.message.toStdString());
        ServerProcess server;
        ASSERT_TRUE(server.start({ "--listen", "127.0.0.1:0", "--storage-dir", failure.storageDir }));
        ASSERT_TRUE(server.waitForFinished());
        EXPECT_EQ(server.exitCode(), 1);
        EXPECT_TRUE(server.output().contains(failure.message)) << server.output().toStdString();
        EXPECT_TRUE(server.output().contains("Starting Pelgar Server..."));
        EXPECT_EQ(server.boundPort(), 0);
    }
}

// A folder that cannot be written is no lock held by someone else, and is not reported as one.
TEST_F(ServerProcessTest, AReadOnlyStorageFolderIsReportedAsSuch)
{
    const QString folder = unwritableFolder();
    if (folder.isEmpty()) {
        GTEST_SKIP() << "every folder is writable here";
    }
    ServerProcess server;
    ASSERT_TRUE(server.start({ "--listen", "127.0.0.1:0", "--storage-dir", folder }));
    ASSERT_TRUE(server.waitForFinished(120000));
    EXPECT_EQ(server.exitCode(), 1);
    // With the system's reason ("Read-only file system", "Permission denied").
    EXPECT_TRUE(server.output().contains("The storage folder cannot be written: \"" + folder + "\" - "))
        << server.output().toStdString();
    EXPECT_FALSE(server.output().contains("Database is locked by another process."));
    EXPECT_EQ(server.boundPort(), 0);
}

// A database file that cannot be opened ends the start-up with a logged reason and code 1.
TEST_F(ServerProcessTest, UnreadableDatabaseExitsWithOne)
{
    ASSERT_TRUE(QDir().mkpath(serverDatabasePath(m_storageDir)));
    ServerProcess server;
    ASSERT_TRUE(server.start({ "--listen", "127.0.0.1:0", "--storage-dir", m_storageDir }));
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 1) << server.output().toStdString();
    EXPECT_TRUE(server.output().contains("DataLayerException")) << server.output().toStdString();
    EXPECT_EQ(server.boundPort(), 0);
    EXPECT_FALSE(QFileInfo::exists(serverDatabasePath(m_storageDir) + ".lock"));
}

// Quiet unless asked: no debug lines on the console, both streams agree that no log files are
// written, and no log folder is made for them.
TEST_F(ServerProcessTest, TheConsoleShowsDebugLinesOnlyWhenAskedAndNoLogFolderIsMade)
{
    for (const bool asksForDebugLines : { false, true }) {
        SCOPED_TRACE(asksForDebugLines ? "debug" : "default");
        const QString dataHome = test_support::makeScratchDir(QStringLiteral("data-home"));
        ServerProcess server;
        server.setEnvironmentVariable(QStringLiteral("XDG_DATA_HOME"), dataHome);
        if (!asksForDebugLines) {
            server.keepDefaultLogLevel();
        }
        ASSERT_NE(server.startListening(m_storageDir), 0) << server.output().toStdString();
        server.sendSignal(SIGTERM);
        ASSERT_TRUE(server.waitForFinished());
        EXPECT_EQ(server.exitCode(), 0);
        const QString output = server.output();
        EXPECT_EQ(output.contains(" DEBUG "), asksForDebugLines) << output.toStdString();
        EXPECT_EQ(output.count("Logs write to a log files are:"), 1) << output.toStdString();
        EXPECT_TRUE(output.contains("Logs write to a log files are:  DISABLED"));
        EXPECT_TRUE(output.contains("Quitting..."));
        EXPECT_FALSE(QFileInfo::exists(dataHome + "/Pelgar/Pelgar Server/logs"));
    }
}

// In cloud mode an idle timeout ends a server without connections like a quit request.
TEST_F(ServerProcessTest, CloudModeIdleTimeoutQuitsTheServer)
{
    ServerProcess server;
    ASSERT_NE(server.startListening(
                  m_storageDir, { "--cloud", "--control-server", "127.0.0.1:9", "--idle-timeout-in-sec", "1" }),
        0)
        << server.output().toStdString();
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
    EXPECT_TRUE(server.output().contains("Quit by idle timeout"));
    EXPECT_FALSE(QFileInfo::exists(serverDatabasePath(m_storageDir) + ".lock"));
}

// Log files are named by the second: starts within one second each get a file of their own, no
// start's records are lost, and the oldest files make room under the limit of 50.
TEST_F(ServerProcessTest, StartsOneRightAfterAnotherAllKeepTheirLogRecords)
{
    const QString logDir = test_support::makeScratchDir(QStringLiteral("logs"));
    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-10);
    for (int i = 0; i < 40; ++i) {
        QFile old(QStringLiteral("%1/old-%2.log").arg(logDir).arg(i));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.setFileTime(longAgo, QFileDevice::FileModificationTime);
    }
    const int starts = 20;
    for (int i = 0; i < starts; ++i) {
        ServerProcess server;
        // A host name for an address ends the start at once, after its first records.
        ASSERT_TRUE(server.start({ "--listen", "localhost:0", "--storage-dir", m_storageDir, "--log-dir", logDir }));
        ASSERT_TRUE(server.waitForFinished(120000));
        ASSERT_EQ(server.exitCode(), 1) << server.output().toStdString();
    }
    int recorded = 0;
    const QFileInfoList files = QDir(logDir).entryInfoList({ QStringLiteral("*.log") }, QDir::Files);
    for (const QFileInfo& file : files) {
        QFile log(file.absoluteFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        recorded += int(log.readAll().count("Starting Pelgar Server..."));
    }
    EXPECT_EQ(recorded, starts);
    EXPECT_EQ(files.size(), 50);
}

// Freezes are measured on a monotonic clock: a wall clock set a day forward is no freeze, while
// a real stop of the process still is one.
TEST_F(ServerProcessTest, AWallClockSetForwardIsNoFreeze)
{
    if (builtWithSanitizers()) {
        GTEST_SKIP() << "the sanitizers' runtime must be the first library loaded, before the clock faker";
    }
    const QString library = fakeTimeLibrary();
    if (library.isEmpty()) {
        GTEST_SKIP() << "libfaketime is not installed";
    }
    const QString offsetFile = test_support::makeScratchDir(QStringLiteral("faketime")) + "/offset";
    const auto setOffset = [&offsetFile](const QByteArray& offset) {
        QFile file(offsetFile);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(offset + "\n") > 0;
    };
    ASSERT_TRUE(setOffset("+0"));
    ServerProcess server;
    server.setEnvironmentVariable(QStringLiteral("LD_PRELOAD"), library);
    server.setEnvironmentVariable(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offsetFile);
    server.setEnvironmentVariable(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    server.setEnvironmentVariable(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    ASSERT_NE(server.startListening(m_storageDir), 0) << server.output().toStdString();

    static const QRegularExpression freeze(QStringLiteral("Freeze for (\\d+) millis in \"MainThread\""));
    const auto longestFreezeSince = [&server](qsizetype from) {
        qint64 longest = -1;
        QRegularExpressionMatchIterator it = freeze.globalMatch(server.output(), from);
        while (it.hasNext()) {
            longest = qMax(longest, it.next().captured(1).toLongLong());
        }
        return longest;
    };
    const qsizetype before = server.output().size();
    ASSERT_TRUE(setOffset("+1d"));
    // A real freeze of the whole process, so that a tick surely comes after the step: its
    // report, at least 400 ms late, is waited for.
    server.sendSignal(SIGSTOP);
    ASSERT_TRUE(runUntil([&server] { return processState(server.processId()) == 'T'; }, kGenerousWaitMs));
    QElapsedTimer stopped;
    stopped.start();
    runUntil([&stopped] { return stopped.elapsed() >= 500; });
    server.sendSignal(SIGCONT);
    ASSERT_TRUE(runUntil([&] { return longestFreezeSince(before) >= 400; }, 60000)) << server.output().toStdString();
    EXPECT_LT(longestFreezeSince(0), 3600000) << server.output().toStdString();
    EXPECT_TRUE(server.isRunning());
}

} // namespace
