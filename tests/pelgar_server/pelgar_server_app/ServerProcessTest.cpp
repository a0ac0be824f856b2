#include "ServerProcess.h"
#include "LocalDataItem.h"
#include "LocalDataItemDao.h"
#include "LocalDataItemDataType.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserDao.h"
#include "storage_impl/StorageImpl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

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

// The listen fails after the start-up commands ran: the account must already be in the
// database, and the lock the ended process left behind must not keep the next start out.
TEST_F(ServerProcessTest, ListenFailureExitsWith255AndKeepsTheCreatedAdministrator)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const QString takenAddress = "127.0.0.1:" + QString::number(occupant.serverPort());

    ServerProcess refused;
    ASSERT_TRUE(refused.start({ "--listen", takenAddress, "--storage-dir", m_storageDir, "--create-admin", "--username",
        "root", "--password", "Secret-1" }));
    ASSERT_TRUE(refused.waitForFinished());
    EXPECT_EQ(refused.exitCode(), 255);
    EXPECT_TRUE(refused.output().contains("Cannot listen on " + takenAddress)) << refused.output().toStdString();
    EXPECT_TRUE(refused.output().contains("Admin account created. Username: ")) << refused.output().toStdString();
    {
        const User admin = StoppedServerDatabase(m_storageDir).userByName("root");
        ASSERT_FALSE(admin.isNull());
        EXPECT_TRUE(admin.isAdmin());
        EXPECT_EQ(admin.passwordHash(), User::passwordHashFromPassword("Secret-1"));
    }

    ServerProcess next;
    ASSERT_NE(next.startListening(m_storageDir), 0) << next.output().toStdString();
    EXPECT_TRUE(next.output().contains("Using existing database: "));
    next.sendSignal(SIGTERM);
    ASSERT_TRUE(next.waitForFinished());
    EXPECT_EQ(next.exitCode(), 0);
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

} // namespace
