#include "UserSelfRegistrationOptions.h"

#include "ArgReader.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

UserSelfRegistrationOptions::UserSelfRegistrationOptions(
    bool isUserSelfRegistrationEnabled, bool isEmailVerificationRequired)
    : m_isNull(false)
    , m_isUserSelfRegistrationEnabled(isUserSelfRegistrationEnabled)
    , m_isEmailVerificationRequired(isEmailVerificationRequired)
{
}

const UserSelfRegistrationOptions& UserSelfRegistrationOptions::defaultOptions()
{
    static const UserSelfRegistrationOptions options(false, false);
    return options;
}

QByteArray UserSelfRegistrationOptions::toByteArray() const
{
    ArgList list;
    list.appendBool(m_isUserSelfRegistrationEnabled);
    list.appendBool(m_isEmailVerificationRequired);
    return list.toByteArray();
}

UserSelfRegistrationOptions UserSelfRegistrationOptions::fromByteArray(const QByteArray& bytes)
{
    ArgReader reader(bytes);
    const bool isUserSelfRegistrationEnabled = reader.readBool();
    const bool isEmailVerificationRequired = reader.readBool();
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        return UserSelfRegistrationOptions();
    }
    return UserSelfRegistrationOptions(isUserSelfRegistrationEnabled, isEmailVerificationRequired);
}

QString UserSelfRegistrationOptions::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME)
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_isUserSelfRegistrationEnabled"), m_isUserSelfRegistrationEnabled)
        .add(QStringLiteral("m_isEmailVerificationRequired"), m_isEmailVerificationRequired)
        .toString();
}
