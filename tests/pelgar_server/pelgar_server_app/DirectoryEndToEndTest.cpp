// The directory server through the real executable: the periodic synchronisation creates,
// updates and suspends accounts with their pictures, and directory users log in with their
// directory password, spoken by the raw client from the byte forms.
#include "DirectoryTestOptions.h"
#include "Engine.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerPropertyEngine.h"
#include "ServerStorage.h"
#include "SlapdServer.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserEngine.h"
#include "UserPicture.h"
#include "UserPictureEngine.h"

#include <gtest/gtest.h>

#include <csignal>

namespace directory_end_to_end_test {

using namespace raw_protocol;

constexpr qint64 kSuccess = 0;
constexpr qint64 kAccountIsNotActiveError = 4;
constexpr qint64 kDirectoryServerInvalidCredentialsError = 5;

// The bytes follow from size and seed alone, so a later call with the same arguments gives the
// expected value to compare with. With seed 3 they start 3, 34, 65; the cast keeps the low eight
// bits, so index 9 (3 + 279 = 282) holds 26.
QByteArray photo(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + i * 31);
    }
    return bytes;
}

// Each call makes its own connection and shakes hands before the login, so a refused attempt
// cannot affect the next one.
qint64 loginStatus(quint16 port, const QString& userName, const QString& password)
{
    Client client(port);
    handshake(client, 1, port);
    return login(client, 2, userName, password).status;
}

TEST(DirectoryEndToEndTest, SynchronisesAccountsAndLogsDirectoryUsersIn)
{
    if (!SlapdServer::isAvailable()) {
        GTEST_SKIP() << "slapd is not installed";
    }
    // Names other than those of the accounts an empty database receives at its first start.
    SlapdServer directory;
    ASSERT_TRUE(directory.start(SlapdServer::personLdif("dora", "dora-pw",
                                    "givenName: Dora\n" + SlapdServer::binaryLine("jpegPhoto", photo(70000, 3)))
        + SlapdServer::personLdif("emil", "emil-pw", SlapdServer::binaryLine("jpegPhoto", photo(500, 9)))))
        << directory.errorText().toStdString();
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("directory-e2e"));
    // The directory options go into the storage before the server process starts, so its first
    // synchronisation already finds them.
    prepareServerStorage(storageDir, [&](Engine& engine) {
        // The shortest interval the server allows.
        engine.serverPropertyEngine()->setDirectoryServerOptions(testDirectoryOptions(directory, true, 30000));
    });

    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    // The logins below need the accounts of the first run; emil is the second of the two entries
    // loaded.
    ASSERT_TRUE(server.waitForOutput("Creating User from Directory Server, userName: emil"))
        << server.output().toStdString();

    // The empty password has its own row because an LDAP simple bind with a name and no password
    // can count as an anonymous success; it must be refused like a wrong one.
    const struct {
        const char* name;
        QString userName;
        QString password;
        qint64 status;
    } logins[] = {
        { "directory password", "dora", "dora-pw", kSuccess },
        { "name in capitals", "DORA", "dora-pw", kSuccess },
        { "wrong password", "dora", "nope", kDirectoryServerInvalidCredentialsError },
        { "empty password", "emil", "", kDirectoryServerInvalidCredentialsError },
    };
    for (const auto& c : logins) {
        EXPECT_EQ(loginStatus(port, c.userName, c.password), c.status) << c.name;
    }

    // Emil leaves the directory and Dora gets a new picture; the next run follows.
    ASSERT_TRUE(directory.modify(
        QStringLiteral("dn: uid=dora,%1\nchangetype: modify\nreplace: jpegPhoto\n").arg(SlapdServer::peopleDn())
        + SlapdServer::binaryLine("jpegPhoto", photo(80000, 5))
        + QStringLiteral("\ndn: uid=emil,%1\nchangetype: delete\n").arg(SlapdServer::peopleDn())));
    // The wait spans four intervals of 30000, so a run already under way when the directory
    // changes does not fail the test.
    ASSERT_TRUE(server.waitForOutput("Suspending User due to not being in Directory Server, userName: emil", 120000))
        << server.output().toStdString();
    // The password is the one that was right before, yet the answer is 4 and not 5: the suspended
    // account decides it, not the credentials.
    EXPECT_EQ(loginStatus(port, "emil", "emil-pw"), kAccountIsNotActiveError);
    EXPECT_EQ(loginStatus(port, "dora", "dora-pw"), kSuccess);

    // The server has to end before this process opens the same storage again.
    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    prepareServerStorage(storageDir, [&](Engine& engine) {
        const User dora = engine.userEngine()->userByUserName("dora");
        // A failed assertion here leaves only the lambda, which skips the remaining checks on the
        // stored accounts.
        ASSERT_FALSE(dora.isNull());
        EXPECT_TRUE(dora.properties().isUserFromDirectoryServer());
        EXPECT_EQ(dora.properties().firstName(), "Dora");
        EXPECT_EQ(dora.passwordHash(), User::passwordHashFromPassword("dora-pw"));
        // Size and seed both differ from the first picture (70000, 3), so a picture left from the
        // first run cannot pass.
        EXPECT_EQ(engine.userPictureEngine()->userPictureByUserId(dora.userId()).imageData(), photo(80000, 5));
        const User emil = engine.userEngine()->userByUserName("emil");
        EXPECT_EQ(emil.status(), UserStatus::Suspended);
        // Suspension keeps the account and its picture but clears the directory mark.
        EXPECT_FALSE(emil.properties().isUserFromDirectoryServer());
        EXPECT_EQ(engine.userPictureEngine()->userPictureByUserId(emil.userId()).imageData(), photo(500, 9));
    });
}

} // namespace directory_end_to_end_test
