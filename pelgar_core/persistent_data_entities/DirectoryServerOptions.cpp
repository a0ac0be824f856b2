#include "DirectoryServerOptions.h"

#include "ArgReader.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

DirectoryServerOptions::DirectoryServerOptions(bool isDirectoryServerEnabled, const HostPort& hostPort,
    bool isSslEnabled, const QString& adminDn, const QString& adminPassword, const QString& baseDnForUserAuth,
    const QString& attrNameForUserAuth, bool isUserSyncEnabled, qint64 userSyncIntervalInMillis,
    const DirectoryFieldMapping& fieldMapping)
    : m_isNull(false)
    , m_isDirectoryServerEnabled(isDirectoryServerEnabled)
    , m_hostPort(hostPort)
    , m_isSslEnabled(isSslEnabled)
    , m_adminDn(adminDn)
    , m_adminPassword(adminPassword)
    , m_baseDnForUserAuth(baseDnForUserAuth)
    , m_attrNameForUserAuth(attrNameForUserAuth)
    , m_isUserSyncEnabled(isUserSyncEnabled)
    , m_userSyncIntervalInMillis(userSyncIntervalInMillis)
    , m_fieldMapping(fieldMapping)
{
}

const DirectoryServerOptions& DirectoryServerOptions::defaultOptions()
{
    static const DirectoryServerOptions options(false, HostPort(QString(), 636), true, QString(), QString(), QString(),
        QString(), true, 3600000, DirectoryFieldMapping::defaultMapping());
    return options;
}

QByteArray DirectoryServerOptions::toByteArray() const
{
    if (m_isNull) {
        return QByteArray();
    }
    ArgList list;
    list.appendBool(m_isDirectoryServerEnabled);
    list.appendString(m_hostPort.host());
    list.appendUInt16(m_hostPort.port());
    list.appendBool(m_isSslEnabled);
    list.appendString(m_adminDn);
    list.appendString(m_adminPassword);
    list.appendString(m_baseDnForUserAuth);
    list.appendString(m_attrNameForUserAuth);
    list.appendBool(m_isUserSyncEnabled);
    list.appendInt64(m_userSyncIntervalInMillis);
    list.appendByteArray(m_fieldMapping.toByteArray());
    return list.toByteArray();
}

DirectoryServerOptions DirectoryServerOptions::fromByteArray(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return DirectoryServerOptions();
    }
    ArgReader reader(bytes);
    const bool isDirectoryServerEnabled = reader.readBool();
    const QString host = reader.readString();
    const quint16 port = reader.readUInt16();
    const bool isSslEnabled = reader.readBool();
    const QString adminDn = reader.readString();
    const QString adminPassword = reader.readString();
    const QString baseDnForUserAuth = reader.readString();
    const QString attrNameForUserAuth = reader.readString();
    const bool isUserSyncEnabled = reader.readBool();
    const qint64 userSyncIntervalInMillis = reader.readInt64();
    const QByteArray fieldMapping = reader.readByteArray();
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        return DirectoryServerOptions();
    }
    return DirectoryServerOptions(isDirectoryServerEnabled, HostPort(host, port), isSslEnabled, adminDn, adminPassword,
        baseDnForUserAuth, attrNameForUserAuth, isUserSyncEnabled, userSyncIntervalInMillis,
        DirectoryFieldMapping::fromByteArray(fieldMapping));
}

QString DirectoryServerOptions::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME)
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_isDirectoryServerEnabled"), m_isDirectoryServerEnabled)
        .add(QStringLiteral("m_hostPort.toString()"), m_hostPort.toString())
        .add(QStringLiteral("m_isSslEnabled"), m_isSslEnabled)
        .add(QStringLiteral("m_adminDn"), m_adminDn)
        .add(QStringLiteral("m_adminPassword.size()"), QString::number(m_adminPassword.size()))
        .add(QStringLiteral("m_baseDnForUserAuth"), m_baseDnForUserAuth)
        .add(QStringLiteral("m_attrNameForUserAuth"), m_attrNameForUserAuth)
        .add(QStringLiteral("m_isUserSyncEnabled"), m_isUserSyncEnabled)
        .add(QStringLiteral("m_userSyncIntervalInMillis"), QString::number(m_userSyncIntervalInMillis))
        .add(QStringLiteral("m_fieldMapping.toString()"), m_fieldMapping.toString())
        .toString();
}
