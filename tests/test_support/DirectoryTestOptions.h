#pragma once

#include "ArgList.h"
#include "DirectoryFieldMapping.h"
#include "DirectoryServerOptions.h"
#include "SlapdServer.h"
#include "UserPropertyKey.h"

#include <QList>
#include <QPair>

// Directory options that point at a test's slapd: bind as its reader, users by uid under
// ou=people, and the profile fields mapped to inetOrgPerson attributes (the picture to
// jpegPhoto, the date of birth to description), and any further names given.
inline DirectoryFieldMapping testDirectoryFieldMapping(
    const QList<QPair<UserPropertyKey::Value, QString>>& furtherNames = {})
{
    QList<QPair<UserPropertyKey::Value, QString>> names = {
        { UserPropertyKey::FirstName, QStringLiteral("givenName") },
        { UserPropertyKey::LastName, QStringLiteral("sn") },
        { UserPropertyKey::DateOfBirth, QStringLiteral("description") },
        { UserPropertyKey::PhoneNumbers, QStringLiteral("telephoneNumber") },
        { UserPropertyKey::EmailAddresses, QStringLiteral("mail") },
        { UserPropertyKey::UserAvatar, QStringLiteral("jpegPhoto") },
    };
    names += furtherNames;
    ArgList list;
    for (const auto& [key, name] : names) {
        list.appendInt16(qint16(key));
        list.appendString(name);
    }
    return DirectoryFieldMapping::fromByteArray(list.toByteArray());
}

inline DirectoryServerOptions testDirectoryOptions(const SlapdServer& server, bool isUserSyncEnabled,
    qint64 syncIntervalMs = 60000, const QString& adminPassword = SlapdServer::readerPassword(),
    const QString& baseDn = SlapdServer::peopleDn())
{
    return DirectoryServerOptions(true, HostPort(QStringLiteral("127.0.0.1"), server.port()), false,
        SlapdServer::readerDn(), adminPassword, baseDn, QStringLiteral("uid"), isUserSyncEnabled, syncIntervalMs,
        testDirectoryFieldMapping());
}
