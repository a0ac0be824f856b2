/*
 * Starts the real server executable on prepared storage and checks from outside what the start
 * leaves behind: which accounts can log in, what the output says and how the process exits. A test
 * either gets a listening port, logs in over the raw protocol and ends the server with stop(), or
 * waits for a start that must end by itself. Where several starts use one storage folder, the
 * later ones show what was kept.
 */
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// An empty database (no user) with push notifications switched off, so that the server asks
// nothing of the internet.
QString prepareEmptyStorage()
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("first-run")) + "/storage";
    prepareServerStorage(storageDir);
    return storageDir;
}

// Opens a connection of its own for each call, so no login depends on an earlier one. The tests
// expect 0 for a login let in, 1 for a user that does not exist and 2 for a wrong password. EXPECT
// is used because ASSERT cannot stand in a function that returns a value.
qint64 loginStatus(quint16 port, const QString& userName, const QString& password)
{
    raw_protocol::Client client(port);
    EXPECT_TRUE(client.isEncrypted());
    raw_protocol::handshake(client, 1, port);
    return raw_protocol::login(client, 2, userName, password).status;
}

// SIGTERM has to bring an orderly end with code 0. A failed ASSERT leaves just this helper, so the
// calling test goes on.
void stop(ServerProcess& server)
{
    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

// The accounts stay after a restart, and a second start adds nothing.
TEST(FirstRunEndToEndTest, ANewDatabaseHasTheThreeDemonstrationAccounts)
{
    const QString storageDir = prepareEmptyStorage();
    for (const bool isFirstStart : { true, false }) {
        SCOPED_TRACE(isFirstStart ? "first start" : "second start");
        ServerProcess server;
        const quint16 port = server.startListening(storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
        // The first start gets time for the announcement to appear. The second must not print it,
        // and a timeout of 0 keeps the test from waiting for text that should stay away.
        EXPECT_EQ(server.waitForOutput("with their user names as passwords", isFirstStart ? 30000 : 0), isFirstStart);
        for (const char* userName : { "admin", "bob", "alice" }) {
            EXPECT_EQ(loginStatus(port, userName, userName), 0) << userName;
        }
        // The logins above would prove little if the server took any password; bob exists, but
        // this password is not his.
        EXPECT_EQ(loginStatus(port, "bob", "alice"), 2);
        stop(server);
    }
}

TEST(FirstRunEndToEndTest, AnAdministratorMadeOnTheFirstStartKeepsTheDemonstrationAccountsOut)
{
    ServerProcess server;
    const quint16 port = server.startListening(
        prepareEmptyStorage(), { "--create-admin", "--username", "root", "--password", "Secret-1" });
    ASSERT_NE(port, 0) << server.output().toStdString();
    EXPECT_EQ(loginStatus(port, "root", "Secret-1"), 0);
    // Status 1 rather than 2 shows that the accounts are absent, not present with other passwords.
    for (const char* userName : { "admin", "bob", "alice" }) {
        EXPECT_EQ(loginStatus(port, userName, userName), 1) << userName;
    }
    stop(server);
}

// An administrator the rules refuse ends the start before anything is made: no database
// change, and above all no demonstration accounts with their known passwords. A name that is
// only taken (a second run with the same options) still starts as usual.
TEST(FirstRunEndToEndTest, ARefusedAdministratorEndsTheStartAndCreatesNothing)
{
    // Each case breaks a single rule: a space in the password, a space in the name, and 129
    // characters where 128 are allowed.
    const struct {
        QStringList command;
        QString message;
    } cases[] = {
        { { "--create-admin", "--username", "root", "--password", "Secret 1" },
            "Failed to create user with admin rights. Use Latin letters, numbers and special characters. The "
            "'--password' option takes 1 to 128 printable ASCII characters without spaces." },
        { { "--create-admin", "--username", "the root", "--password", "Secret-1" },
            "Failed to create user with admin rights. Use ASCII printable characters only. The '--username' option "
            "takes 1 to 128 printable ASCII characters without spaces." },
        { { "--change-password", "--username", "admin", "--password", QString(129, 'x') },
            "Failed to update user password. Must be max 128 character(s) long. The '--password' option takes 1 to "
            "128 printable ASCII characters without spaces." },
    };
    const QString storageDir = prepareEmptyStorage();
    // Taken once, before the first case, so a trace left by one case also fails those after it.
    const QStringList prepared = storageFolderContents(storageDir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.join(' ').toStdString());
        ServerProcess server;
        // Port 0 lets the system pick a free port. The process is expected to exit, so there is no
        // listening port to wait for.
        ASSERT_TRUE(server.start(QStringList { "--listen", "127.0.0.1:0", "--storage-dir", storageDir } + c.command));
        ASSERT_TRUE(server.waitForFinished(120000));
        EXPECT_EQ(server.exitCode(), 1);
        EXPECT_TRUE(server.output().contains(c.message)) << server.output().toStdString();
        EXPECT_EQ(storageFolderContents(storageDir), prepared) << server.output().toStdString();
    }

    // The storage is still the one the refused starts ran on: the first good start must find the
    // name root free, the second finds it taken and listens all the same.
    for (const bool isFirstStart : { true, false }) {
        ServerProcess server;
        ASSERT_NE(
            server.startListening(storageDir, { "--create-admin", "--username", "root", "--password", "Secret-1" }), 0)
            << server.output().toStdString();
        EXPECT_EQ(server.output().contains("username is already taken"), !isFirstStart)
            << server.output().toStdString();
        stop(server);
    }
}

TEST(FirstRunEndToEndTest, TheTestDataOptionGeneratesADataSetWhileTheServerServes)
{
    const QString storageDir = prepareEmptyStorage();
    const QString configDir = test_support::makeScratchDir(QStringLiteral("filler-config"));
    QDir().mkpath(configDir + "/characters");
    for (const char* name : { "Anna_Smith.jpg", "Ben_Jones.jpg" }) {
        QFile picture(configDir + "/characters/" + name);
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    }
    QFile config(configDir + "/filler.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"characters_dirs": ["characters"], "total_number_of_users": 3,
        "number_of_private_rooms_per_user": 1, "total_number_of_text_messages": 10})");
    config.close();

    ServerProcess server;
    const quint16 port = server.startListening(storageDir, { "--test-data-filler-config", config.fileName() });
    ASSERT_NE(port, 0) << server.output().toStdString();
    ASSERT_TRUE(server.waitForOutput("*** DONE ***")) << server.output().toStdString();
    EXPECT_TRUE(server.output().contains("### Creating attachments..."));
    EXPECT_FALSE(server.output().contains("with their user names as passwords"));
    EXPECT_EQ(loginStatus(port, "admin", "admin"), 0);
    EXPECT_EQ(loginStatus(port, "bob", "bob"), 1);
    stop(server);
}

// A path that does not exist, a folder in place of a file, and JSON without its closing brace must
// each end the start with code 1 and a message about the cause.
TEST(FirstRunEndToEndTest, AMissingOrBrokenTestDataConfigurationEndsTheStart)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("broken-config"));
    QFile truncated(dir + "/truncated.json");
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write(R"({"total_number_of_users": 3)");
    truncated.close();
    const struct {
        QString path;
        QString message;
    } cases[] = {
        { dir + "/missing.json", "Test data filler config not found:" },
        { dir, "Test data filler config not found:" },
        { truncated.fileName(), "Json parse error: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ServerProcess server;
        ASSERT_TRUE(server.start({ "--listen", "127.0.0.1:0", "--storage-dir", prepareEmptyStorage(),
            "--test-data-filler-config", c.path }));
        // The start-up before the configuration is read takes long under the sanitizers.
        ASSERT_TRUE(server.waitForFinished(120000));
        EXPECT_EQ(server.exitCode(), 1);
        EXPECT_TRUE(server.output().contains(c.message)) << server.output().toStdString();
    }
}

} // namespace
