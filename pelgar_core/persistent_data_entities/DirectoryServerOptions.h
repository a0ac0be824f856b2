#pragma once

#include "DirectoryFieldMapping.h"

#include "HostPort.h"

#include <QByteArray>
#include <QString>

template <typename R> class FieldTable;

// The LDAP directory server: where it is, how the server binds and finds a user at login,
// and whether, how often and into which profile fields accounts are synchronised.
class DirectoryServerOptions {
public:
    DirectoryServerOptions() = default;
    DirectoryServerOptions(bool isDirectoryServerEnabled, const HostPort& hostPort, bool isSslEnabled,
        const QString& adminDn, const QString& adminPassword, const QString& baseDnForUserAuth,
        const QString& attrNameForUserAuth, bool isUserSyncEnabled, qint64 userSyncIntervalInMillis,
        const DirectoryFieldMapping& fieldMapping);

    bool isNull() const { return m_isNull; }
    bool isDirectoryServerEnabled() const { return m_isDirectoryServerEnabled; }
    HostPort hostPort() const { return m_hostPort; }
    bool isSslEnabled() const { return m_isSslEnabled; }
    QString adminDn() const { return m_adminDn; }
    QString adminPassword() const { return m_adminPassword; }
    QString baseDnForUserAuth() const { return m_baseDnForUserAuth; }
    QString attrNameForUserAuth() const { return m_attrNameForUserAuth; }
    bool isUserSyncEnabled() const { return m_isUserSyncEnabled; }
    qint64 userSyncIntervalInMillis() const { return m_userSyncIntervalInMillis; }
    DirectoryFieldMapping fieldMapping() const { return m_fieldMapping; }

    // Used only while no property of this type is stored.
    static const DirectoryServerOptions& defaultOptions();

    // Empty bytes for the null record.
    QByteArray toByteArray() const;
    // Empty bytes read silently as the null record; other unreadable bytes are logged.
    static DirectoryServerOptions fromByteArray(const QByteArray& bytes);

    // The bind password shows only its size: these texts reach log files.
    QString toString() const;

private:
    static const FieldTable<DirectoryServerOptions>& fields();

    bool m_isNull = true;
    bool m_isDirectoryServerEnabled = false;
    HostPort m_hostPort;
    bool m_isSslEnabled = false;
    QString m_adminDn;
    QString m_adminPassword;
    QString m_baseDnForUserAuth;
    QString m_attrNameForUserAuth;
    bool m_isUserSyncEnabled = false;
    qint64 m_userSyncIntervalInMillis = 0;
    DirectoryFieldMapping m_fieldMapping;
};
