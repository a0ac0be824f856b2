/*
 * Carries an account's name, password hash and modification time to and from the items of a
 * control message. It derives from NetworkMessage directly and so has no request id by which an
 * answer could refer to it.
 */
#include "pelgar_server_control_protocol/CreateOrUpdateAdminAccountCommand.h"

#include "ArgList.h"
#include "ToStringBuilder.h"

namespace pelgar_server_control_protocol {

// Keeps the type but leaves the texts empty and the time 0; fromArgs returns this when an item
// cannot be read.
CreateOrUpdateAdminAccountCommand::CreateOrUpdateAdminAccountCommand()
    : NetworkMessage(NetworkMessageType::CreateOrUpdateAdminAccountCommand, true)
{
}

CreateOrUpdateAdminAccountCommand::CreateOrUpdateAdminAccountCommand(
    const QString& userName, const QString& passwordHash, qint64 lastModifiedUtcMillis)
    : NetworkMessage(NetworkMessageType::CreateOrUpdateAdminAccountCommand, false)
    , m_userName(userName)
    , m_passwordHash(passwordHash)
    , m_lastModifiedUtcMillis(lastModifiedUtcMillis)
{
}

CreateOrUpdateAdminAccountCommand CreateOrUpdateAdminAccountCommand::fromArgs(const ArgList& args)
{
    QString userName;
    QString passwordHash;
    qint64 lastModifiedUtcMillis = 0;
    // All three items are required. Only their presence and type are checked: an empty name or a
    // time of 0 passes and gives a message that is not null.
    if (!args.getString(0, &userName) || !args.getString(1, &passwordHash)
        || !args.getInt64(2, &lastModifiedUtcMillis)) {
        logWrongArgs(args);
        return CreateOrUpdateAdminAccountCommand();
    }
    return CreateOrUpdateAdminAccountCommand(userName, passwordHash, lastModifiedUtcMillis);
}

// Items go out as name, hash, time. Both texts have the same type, so swapping them here alone
// would still parse and put each into the other's field.
ArgList CreateOrUpdateAdminAccountCommand::toArgs() const
{
    ArgList args;
    args.appendString(m_userName);
    args.appendString(m_passwordHash);
    args.appendInt64(m_lastModifiedUtcMillis);
    return args;
}

QString CreateOrUpdateAdminAccountCommand::toString() const
{
    return ToStringBuilder(QStringLiteral("CreateOrUpdateAdminAccountCommand"))
        .add(QStringLiteral("isNull()"), isNull())
        .add(QStringLiteral("m_userName"), m_userName)
        .add(QStringLiteral("m_passwordHash"), m_passwordHash)
        .add(QStringLiteral("m_lastModifiedUtcMillis"), QString::number(m_lastModifiedUtcMillis))
        .toString();
}

} // namespace pelgar_server_control_protocol
