#include "PushNotificationOptions.h"

#include "ArgReader.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

PushNotificationOptions::PushNotificationOptions(bool isPushNotificationsEnabled)
    : m_isNull(false)
    , m_isPushNotificationsEnabled(isPushNotificationsEnabled)
{
}

const PushNotificationOptions& PushNotificationOptions::defaultOptions()
{
    static const PushNotificationOptions options(true);
    return options;
}

QByteArray PushNotificationOptions::toByteArray() const
{
    ArgList list;
    list.appendBool(m_isPushNotificationsEnabled);
    return list.toByteArray();
}

PushNotificationOptions PushNotificationOptions::fromByteArray(const QByteArray& bytes)
{
    ArgReader reader(bytes);
    const bool isPushNotificationsEnabled = reader.readBool();
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        return PushNotificationOptions();
    }
    return PushNotificationOptions(isPushNotificationsEnabled);
}

QString PushNotificationOptions::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME)
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_isPushNotificationsEnabled"), m_isPushNotificationsEnabled)
        .toString();
}
