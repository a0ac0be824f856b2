#include "User.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QCryptographicHash>

User::User(qint64 userId, const QString& userName, const QString& passwordHash, const UserStatus& status, bool isAdmin,
    const UserProperties& properties, qint64 createdUtcMillis, qint64 lastModifiedUtcMillis)
    : m_isNull(false)
    , m_userId(userId)
    , m_userName(userName)
    , m_passwordHash(passwordHash)
    , m_status(status)
    , m_isAdmin(isAdmin)
    , m_properties(properties)
    , m_createdUtcMillis(createdUtcMillis)
    , m_lastModifiedUtcMillis(lastModifiedUtcMillis)
{
}

QString User::displayName() const
{
    const QString nickname = m_properties.nickname().trimmed();
    if (!nickname.isEmpty()) {
        return nickname;
    }
    const QString fullName
        = (m_properties.firstName().trimmed() + QLatin1Char(' ') + m_properties.lastName().trimmed()).trimmed();
    if (!fullName.isEmpty()) {
        return fullName;
    }
    return m_userName;
}

QString User::passwordHashFromPassword(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString User::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(User))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_userId"), QString::number(m_userId))
        .add(QStringLiteral("m_userName"), m_userName)
        .add(QStringLiteral("m_status.name()"), m_status.name())
        .add(QStringLiteral("m_isAdmin"), m_isAdmin)
        .add(QStringLiteral("m_properties"), m_properties.toString())
        .add(QStringLiteral("m_createdUtcMillis"), QString::number(m_createdUtcMillis))
        .add(QStringLiteral("m_lastModifiedUtcMillis"), QString::number(m_lastModifiedUtcMillis))
        .toString();
}
