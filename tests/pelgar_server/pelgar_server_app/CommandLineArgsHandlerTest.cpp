/*
 * Runs the start-up account commands of CommandLineArgsHandler against a real SQLite database in a
 * scratch folder. A test builds a CommandLineArgs record, hands it to a handler together with the
 * fixture's engine, then compares the returned bool, the captured log and the user read back
 * through the engine. Where a result has to survive a restart, reopenEngine() comes between the
 * command and the reading, so that the account is loaded from the database file and not from what
 * the old engine held. Refusals go through expectRefused(), and the test then checks that the
 * stored accounts are unchanged.
 */
#include "CommandLineArgsHandler.h"
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"
#include "User.h"
#include "UserDao.h"
#include "UserEngine.h"
#include "UserSet.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The record of a command line that asks for one start-up command.
CommandLineArgs commandArgs(bool createAdmin, const QString& userName, const QString& password)
{
    CommandLineArgs args;
    // Exactly one of the two flags is set; a record with neither is built by hand in the test of
    // execute().
    args.m_createAdmin = createAdmin;
    args.m_changePassword = !createAdmin;
    args.m_userName = userName;
    args.m_password = password;
    return args;
}

CommandLineArgs createAdminArgs(const QString& userName, const QString& password)
{
    return commandArgs(true, userName, password);
}

CommandLineArgs changePasswordArgs(const QString& userName, const QString& password)
{
    return commandArgs(false, userName, password);
}

QString sha1Hex(const QString& text)
{
    // The form in which the user record keeps a password: SHA-1 over the UTF-8 bytes, as 40
    // lower-case hex digits.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// A real database in a scratch folder under the storage cache and engine, as the server
// builds them at start-up.
class CommandLineArgsHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path is made once per test, so a later openEngine() finds the same file with its
        // accounts.
        m_databasePath = test_support::makeScratchDir(QStringLiteral("app")) + QStringLiteral("/server.db");
        openEngine();
    }

    void openEngine()
    {
        // The plain pointer is kept beside the engine because reopenEngine() needs the storage's
        // own transaction state, which it reads through the statement cache.
        m_sqliteStorage = new StorageImpl(m_databasePath, nullptr);
        m_engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(m_sqliteStorage, nullptr), nullptr);
    }

    // Lets the turn's writes be committed, then closes and opens the database again.
    void reopenEngine()
    {
        // Writes are committed by a later turn of the event loop, so the loop has to run until no
        // transaction is pending; closing earlier would leave it open whether the account had
        // reached the file.
        ASSERT_TRUE(runUntil(
            [this] { return !m_sqliteStorage->statementCache()->transactionAutomator()->isTransactionPending(); }));
        // The old engine goes before the new storage is made; openEngine() alone would open the
        // file a second time while the first engine still existed.
        m_engine.reset();
        openEngine();
    }

    // An unknown name gives a null User, which the tests check with isNull().
    User userNamed(const QString& userName) { return m_engine->userEngine()->userByUserName(userName); }

    // A stored account written without the engine.
    User addUser(const QString& userName, const UserStatus& status, bool isAdmin)
    {
        const UserProperties properties(QStringLiteral("Dr"), QStringLiteral("Ann"), QString(), QStringLiteral("Lee"),
            QStringLiteral("annie"), QDate(1990, 1, 2), QString(), QString(), QString(), { "+1" }, { "a@example.com" },
            {}, {}, GlobalPermissions(), true, false);
        // The creation and modification times, 1000 and 2000 ms after the epoch, lie far in the
        // past, so any change stamped with the present clock is greater.
        const User user(m_engine->userEngine()->nextUserId(), userName, sha1Hex(QStringLiteral("old")), status, isAdmin,
            properties, 1000, 2000);
        m_engine->userEngine()->createUser(user);
        return user;
    }

    // Runs one command that must be refused with exactly this warning and nothing else logged above debug.
    void expectRefused(const CommandLineArgs& args, const QString& warning)
    {
        // Names the refused pair in a failure, since one test calls this helper several times.
        SCOPED_TRACE((args.m_userName + QStringLiteral(" / ") + args.m_password).toStdString());
        LogCapture log;
        const CommandLineArgsHandler handler(args);
        EXPECT_FALSE(args.m_createAdmin ? handler.executeCreateAdminCommand(m_engine.get())
                                        : handler.executeUpdateUserPasswordCommand(m_engine.get()));
        // QDebug puts quotes around a QString, hence the added pair. It would also escape quotes
        // inside the text, which this comparison does not do, so a warning that holds quotes has
        // to be spelled out in its test.
        EXPECT_EQ(log.texts(QtWarningMsg), QStringList { QLatin1Char('"') + warning + QLatin1Char('"') });
        EXPECT_TRUE(log.texts(QtInfoMsg).isEmpty());
    }

    QString m_databasePath;
    // Belongs to the engine of the moment and is replaced together with it in openEngine().
    StorageImpl* m_sqliteStorage = nullptr;
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
};

TEST_F(CommandLineArgsHandlerTest, CreatesAnActiveAdministratorThatOutlivesARestart)
{
    LogCapture log;
    // The clock is read on both sides of the command, so the creation time can be checked as a
    // range without a fixed clock.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(CommandLineArgsHandler(createAdminArgs("root", "S3cret!")).executeCreateAdminCommand(m_engine.get()));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(log.texts(QtInfoMsg), QStringList { "\"Admin account created. Username: root\"" });
    EXPECT_TRUE(log.texts(QtWarningMsg).isEmpty());

    reopenEngine();
    const User user = userNamed("root");
    ASSERT_FALSE(user.isNull());
    EXPECT_GT(user.userId(), 0);
    EXPECT_EQ(user.passwordHash(), sha1Hex("S3cret!"));
    EXPECT_EQ(user.status(), UserStatus::Active);
    EXPECT_TRUE(user.isAdmin());
    // The command line gives only a name and a password; the one property filled from them is the
    // display text "Administrator root", and the rest stay empty.
    UserProperties expectedProperties
        = UserProperties(QString(), QString(), QString(), QString(), QStringLiteral("Administrator root"), QDate(),
            QString(), QString(), QString(), {}, {}, {}, {}, GlobalPermissions(), false, false);
    EXPECT_EQ(user.properties(), expectedProperties);
    EXPECT_EQ(user.displayName(), QStringLiteral("Administrator root"));
    EXPECT_GE(user.createdUtcMillis(), before);
    EXPECT_LE(user.createdUtcMillis(), after);
    EXPECT_EQ(user.lastModifiedUtcMillis(), user.createdUtcMillis());
}

TEST_F(CommandLineArgsHandlerTest, SecondCreationOfTheSameNameIsRefusedAndChangesNothing)
{
    ASSERT_TRUE(CommandLineArgsHandler(createAdminArgs("root", "first")).executeCreateAdminCommand(m_engine.get()));
    reopenEngine();
    const User first = userNamed("root");

    // The capture starts after the first creation, so that its success message is not counted
    // among the messages of the refused one.
    LogCapture log;
    EXPECT_FALSE(CommandLineArgsHandler(createAdminArgs("root", "second")).executeCreateAdminCommand(m_engine.get()));
    // The inner quotes around the name appear escaped because the whole text was logged as a
    // quoted QString.
    EXPECT_EQ(log.texts(QtWarningMsg),
        QStringList { "\"Failed to create user with admin rights. The \\\"root\\\" username is already taken\"" });
    EXPECT_TRUE(log.texts(QtInfoMsg).isEmpty());
    EXPECT_EQ(userNamed("root").toString(), first.toString());
    EXPECT_EQ(userNamed("root").passwordHash(), sha1Hex("first"));
    EXPECT_EQ(m_engine->userEngine()->allUsers().size(), 1);
}

TEST_F(CommandLineArgsHandlerTest, CreationRefusesBadNamesAndPasswordsWithTheValidatorMessage)
{
    const QString failure = QStringLiteral("Failed to create user with admin rights. ");
    expectRefused(createAdminArgs("two words", "pass"), failure + "Use ASCII printable characters only");
    // 129 characters is one more than the limit, for the name here and for the password below.
    expectRefused(
        createAdminArgs(QString(129, QLatin1Char('u')), "pass"), failure + "Must be max 128 character(s) long");
    expectRefused(createAdminArgs("root", "with space"), failure + "Use Latin letters, numbers and special characters");
    expectRefused(createAdminArgs("root", QStringLiteral("pässword")),
        failure + "Use Latin letters, numbers and special characters");
    expectRefused(
        createAdminArgs("root", QString(129, QLatin1Char('p'))), failure + "Must be max 128 character(s) long");
    // A refusal must leave no half-made account behind.
    EXPECT_EQ(m_engine->userEngine()->allUsers().size(), 0);
}

TEST_F(CommandLineArgsHandlerTest, ChangesOnlyThePasswordAndModificationTimeOfASuspendedAccount)
{
    const User before = addUser("ann", UserStatus::Suspended, false);
    reopenEngine();

    LogCapture log;
    EXPECT_TRUE(
        CommandLineArgsHandler(changePasswordArgs("ann", "N3w!pass")).executeUpdateUserPasswordCommand(m_engine.get()));
    EXPECT_EQ(log.texts(QtInfoMsg), QStringList { "\"Successfully updated password of user: ann\"" });

    reopenEngine();
    const User after = userNamed("ann");
    EXPECT_EQ(after.passwordHash(), sha1Hex("N3w!pass"));
    EXPECT_GT(after.lastModifiedUtcMillis(), before.lastModifiedUtcMillis());
    // Built from the old record, with only the hash and the modification time taken from the new
    // one; a change to the status, the admin flag or the creation time would make the two texts
    // differ.
    const User expected(before.userId(), before.userName(), after.passwordHash(), UserStatus::Suspended, false,
        before.properties(), before.createdUtcMillis(), after.lastModifiedUtcMillis());
    EXPECT_EQ(after.toString(), expected.toString());
    EXPECT_EQ(after.properties(), before.properties());
}

TEST_F(CommandLineArgsHandlerTest, PasswordChangeRefusesABadPasswordAndAnUnknownUser)
{
    const User before = addUser("ann", UserStatus::Active, true);
    const QString badPassword
        = QStringLiteral("Failed to update user password. Use Latin letters, numbers and special characters");
    expectRefused(changePasswordArgs("ann", "two words"), badPassword);
    // The password is checked before the account is looked up.
    expectRefused(changePasswordArgs("nobody", QStringLiteral("ü")), badPassword);
    expectRefused(changePasswordArgs("nobody", "good"), "User with username: nobody not found.");
    // User names are matched exactly.
    expectRefused(changePasswordArgs("Ann", "good"), "User with username: Ann not found.");
    // None of the four refusals touched the one account that exists, not even the one for "Ann",
    // which differs from it only in case.
    EXPECT_EQ(userNamed("ann").toString(), before.toString());
    EXPECT_EQ(userNamed("ann").passwordHash(), before.passwordHash());
}

TEST_F(CommandLineArgsHandlerTest, ExecuteRunsTheCommandTheCommandLineAsksFor)
{
    // A name and a password without either flag ask for nothing, so execute() must not create the
    // account.
    CommandLineArgs nothing;
    nothing.m_userName = QStringLiteral("root");
    nothing.m_password = QStringLiteral("pw");
    CommandLineArgsHandler(nothing).execute(m_engine.get());
    EXPECT_TRUE(userNamed("root").isNull());

    CommandLineArgsHandler(createAdminArgs("root", "pw")).execute(m_engine.get());
    EXPECT_EQ(userNamed("root").passwordHash(), sha1Hex("pw"));

    CommandLineArgsHandler(changePasswordArgs("root", "changed")).execute(m_engine.get());
    EXPECT_EQ(userNamed("root").passwordHash(), sha1Hex("changed"));
    // Still one account: the password change updated the record that the creation had made.
    EXPECT_EQ(m_engine->userEngine()->allUsers().size(), 1);
}

} // namespace
