/*
 * Keeps the directory server settings as one record and hands its byte form and its text form to a
 * single static field table. Writing, reading and printing all go through that table, so a member
 * without a row there would be missing from all three. The record also carries a null state, which
 * the table is told about through its options.
 */
#include "DirectoryServerOptions.h"

#include "FieldTable.h"

// A record built here is non-null even when every argument is empty or false; the default
// constructor is what leaves the null flag set.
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
    // The server starts disabled with no host, SSL on and 636, the standard LDAPS port.
    // Synchronisation is on with an interval of 3600000 ms, which is 60 * 60 * 1000, or one hour.
    static const DirectoryServerOptions options(false, HostPort(QString(), 636), true, QString(), QString(), QString(),
        QString(), true, 3600000, DirectoryFieldMapping::defaultMapping());
    return options;
}

const FieldTable<DirectoryServerOptions>& DirectoryServerOptions::fields()
{
    using R = DirectoryServerOptions;
    // The password row adds field_text::size, so the text form prints a length while the byte form
    // still handles the member as a String.
    static const FieldTable<R> table("DirectoryServerOptions",
        {
            { &R::m_isDirectoryServerEnabled, arg_item::Bool, "m_isDirectoryServerEnabled" },
            { &R::m_hostPort, arg_item::HostPortPair, "m_hostPort.toString()" },
            { &R::m_isSslEnabled, arg_item::Bool, "m_isSslEnabled" },
            { &R::m_adminDn, arg_item::String, "m_adminDn" },
            { &R::m_adminPassword, arg_item::String, "m_adminPassword.size()", field_text::size },
            { &R::m_baseDnForUserAuth, arg_item::String, "m_baseDnForUserAuth" },
            { &R::m_attrNameForUserAuth, arg_item::String, "m_attrNameForUserAuth" },
            { &R::m_isUserSyncEnabled, arg_item::Bool, "m_isUserSyncEnabled" },
            { &R::m_userSyncIntervalInMillis, arg_item::Int64, "m_userSyncIntervalInMillis" },
            { &R::m_fieldMapping, arg_item::ByteArray, "m_fieldMapping.toString()" },
        },
        { .nullFlag = &R::m_isNull, .nullAsEmptyBytes = true, .log = FieldLog::ReaderError });
    return table;
}

QByteArray DirectoryServerOptions::toByteArray() const
{
    return fields().toByteArray(*this);
}

DirectoryServerOptions DirectoryServerOptions::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString DirectoryServerOptions::toString() const
{
    return fields().toString(*this);
}
