#include "UserSessionSettings.h"

#include "ArgList.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

UserSessionSettings::UserSessionSettings(
    bool isVoiceEchoEnabled, bool isScreenSharingEchoEnabled, bool isVideoEchoEnabled)
    : m_isNull(false)
    , m_isVoiceEchoEnabled(isVoiceEchoEnabled)
    , m_isScreenSharingEchoEnabled(isScreenSharingEchoEnabled)
    , m_isVideoEchoEnabled(isVideoEchoEnabled)
{
}

QByteArray UserSessionSettings::toByteArray() const
{
    ArgList list;
    list.appendBool(m_isVoiceEchoEnabled);
    list.appendBool(m_isScreenSharingEchoEnabled);
    list.appendBool(m_isVideoEchoEnabled);
    return list.toByteArray();
}

UserSessionSettings UserSessionSettings::fromByteArray(const QByteArray& bytes)
{
    ArgList list;
    if (!ArgList::fromByteArray(bytes, &list)) {
        qCritical() << "Cannot create ArgList from QByteArray";
        return UserSessionSettings();
    }
    bool isVoiceEchoEnabled = false;
    bool isScreenSharingEchoEnabled = false;
    bool isVideoEchoEnabled = false;
    if (!list.getBool(0, &isVoiceEchoEnabled) || !list.getBool(1, &isScreenSharingEchoEnabled)
        || (list.count() > 2 && !list.getBool(2, &isVideoEchoEnabled))) {
        qCritical() << "Wrong args:" << list.toString();
        return UserSessionSettings();
    }
    return UserSessionSettings(isVoiceEchoEnabled, isScreenSharingEchoEnabled, isVideoEchoEnabled);
}

QString UserSessionSettings::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME)
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_isVoiceEchoEnabled"), m_isVoiceEchoEnabled)
        .add(QStringLiteral("m_isScreenSharingEchoEnabled"), m_isScreenSharingEchoEnabled)
        .add(QStringLiteral("m_isVideoEchoEnabled"), m_isVideoEchoEnabled)
        .toString();
}
