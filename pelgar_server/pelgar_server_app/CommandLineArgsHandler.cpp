/*
 * Carries out the account commands of the start-up on the engine's users. execute() looks at the
 * two flags in the parsed arguments and calls the matching command, which validates first, then
 * writes one User through the UserEngine and logs the result. A refusal is logged as a warning and
 * returned as false before any user is written.
 */
#include "CommandLineArgsHandler.h"

#include "Engine.h"
#include "PasswordInputValidator.h"
#include "PelgarUserNameInputValidator.h"
#include "User.h"
#include "UserEngine.h"

#include <QDateTime>
#include <QDebug>

namespace {

// The password rule of accounts made by hand: printable ASCII without the space.
constexpr qint32 kStartupCommandPasswordMode = 1;

} // namespace

CommandLineArgsHandler::CommandLineArgsHandler(const CommandLineArgs& args)
    : m_args(args)
{
}

void CommandLineArgsHandler::execute(Engine* engine)
{
    // CommandLineArgsParser refuses the two flags together, so at most one of these branches runs
    // for arguments it has parsed.
    if (m_args.m_createAdmin) {
        executeCreateAdminCommand(engine);
    }
    if (m_args.m_changePassword) {
        executeUpdateUserPasswordCommand(engine);
    }
}

bool CommandLineArgsHandler::executeCreateAdminCommand(Engine* engine) const
{
    const QString failure = QStringLiteral("Failed to create user with admin rights. ");
    // The parser has already checked the name without a database; this validator is given the
    // engine as well, so it has to run here, before the user is created.
    const InputValidationResult userNameResult = PelgarUserNameInputValidator(engine).validate(m_args.m_userName);
    if (!userNameResult.isValid()) {
        qWarning() << failure + userNameResult.message();
        return false;
    }
    const InputValidationResult passwordResult
        = PasswordInputValidator(kStartupCommandPasswordMode).validate(m_args.m_password);
    if (!passwordResult.isValid()) {
        qWarning() << failure + passwordResult.message();
        return false;
    }

    const UserProperties properties(QString(), QString(), QString(), QString(),
        QStringLiteral("Administrator ") + m_args.m_userName, QDate(), QString(), QString(), QString(), QStringList(),
        QStringList(), QStringList(), QStringList(), GlobalPermissions(), false, false);
    // One reading of the clock serves both time arguments, so they are equal on a new account.
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    UserEngine* userEngine = engine->userEngine();
    userEngine->createUser(
        User(userEngine->nextUserId(), m_args.m_userName, User::passwordHashFromPassword(m_args.m_password),
            UserStatus::Active, true, properties, nowUtcMillis, nowUtcMillis));
    qInfo() << QStringLiteral("Admin account created. Username: ") + m_args.m_userName;
    return true;
}

bool CommandLineArgsHandler::executeUpdateUserPasswordCommand(Engine* engine) const
{
    const InputValidationResult passwordResult
        = PasswordInputValidator(kStartupCommandPasswordMode).validate(m_args.m_password);
    if (!passwordResult.isValid()) {
        qWarning() << QStringLiteral("Failed to update user password. ") + passwordResult.message();
        return false;
    }
    UserEngine* userEngine = engine->userEngine();
    const User user = userEngine->userByUserName(m_args.m_userName);
    if (user.isNull()) {
        qWarning() << QStringLiteral("User with username: ") + m_args.m_userName + QStringLiteral(" not found.");
        return false;
    }
    // The user is rebuilt whole: id, name, status, admin right, properties and creation time are
    // carried over from the stored one, and just the password hash and the last time are new.
    userEngine->updateUser(
        User(user.userId(), user.userName(), User::passwordHashFromPassword(m_args.m_password), user.status(),
            user.isAdmin(), user.properties(), user.createdUtcMillis(), QDateTime::currentMSecsSinceEpoch()));
    qInfo() << QStringLiteral("Successfully updated password of user: ") + m_args.m_userName;
    return true;
}
