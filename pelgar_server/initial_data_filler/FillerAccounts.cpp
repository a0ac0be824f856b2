/*
 * Builds a complete user record from a few values and stores it through the user engine, with
 * every profile field but the nickname left empty.
 */
#include "FillerAccounts.h"

#include "User.h"
#include "UserEngine.h"

namespace initial_data_filler_impl {

qint64 createFillerAccount(UserEngine* userEngine, const QString& userName, const QString& password, bool isAdmin,
    const QString& nickname, qint64 createdUtcMillis)
{
    const UserProperties properties(QString(), QString(), QString(), QString(), nickname, QDate(), QString(), QString(),
        QString(), QStringList(), QStringList(), QStringList(), QStringList(), GlobalPermissions(), false, false);
    // The id is taken first because the User carries it from construction and the caller gets it
    // back.
    const qint64 userId = userEngine->nextUserId();
    userEngine->createUser(User(userId, userName, User::passwordHashFromPassword(password), UserStatus::Active, isAdmin,
        properties, createdUtcMillis, createdUtcMillis));
    return userId;
}

} // namespace initial_data_filler_impl
