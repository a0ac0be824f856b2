/*
 * Holds any server setting as a type tag plus bytes and turns it back into its record on demand.
 * The typed factories serialise a record under its tag, while raw stored bytes enter through
 * fromTypeAndData, which looks up the type in a table of kinds and rewrites the bytes with that
 * kind's function. The typed accessors check the tag and parse the bytes anew on each call, since
 * nothing parsed is cached. toString uses the same table, whose printing functions call back into
 * the public accessors.
 */
#include "ServerProperty.h"

#include "DirectoryServerOptions.h"
#include "GlobalPermissions.h"
#include "PushNotificationOptions.h"
#include "RoomPermissions.h"
#include "RoomPermissionsChain.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerSslOptions.h"
#include "SmtpServerOptions.h"
#include "UserSelfRegistrationOptions.h"
#include "WebApiAccessTokens.h"

#include "ToStringBuilder.h"

#include <QDebug>

namespace {

// Read with the record's reader and written again.
template <typename Record> QByteArray canonicalServerPropertyData(const QByteArray& data)
{
    // A read failure is not passed on: whatever record the reader returns is written out in place
    // of the input. Unreadable ServerSslOptions bytes, for instance, give the null record, whose
    // four members are then the new data.
    return Record::fromByteArray(data).toByteArray();
}

} // namespace

// One stored type beside Undefined: how its data becomes canonical and how it prints.
struct ServerPropertyKind {
    // The search key of find(); one row per type, as the first match wins.
    ServerPropertyType::Value type;
    // A plain function pointer, so a row can take a template instance or a lambda without
    // captures.
    QByteArray (*canonical)(const QByteArray& data);
    // Shown by toString() in front of the text; it must be Latin-1, as it is wrapped in a
    // QLatin1String.
    const char* label;
    // Goes through the public accessor of the type, so the printed value is what callers get,
    // fallbacks and merged permissions included.
    QString (*text)(const ServerProperty& property);

    static const ServerPropertyKind* find(const ServerPropertyType& type);
};

// Scans the table from the top and gives a pointer into static storage, valid for the rest of the
// run. Callers must test for null, which is the answer for Undefined and for a type without a row.
const ServerPropertyKind* ServerPropertyKind::find(const ServerPropertyType& type)
{
    using P = ServerProperty;
    using T = ServerPropertyType;
    // A new property type needs a row here; without one, fromTypeAndData logs it and returns the
    // null property, and toString shows only the data size. The two room permission rows share one
    // record class and differ only in type and accessor.
    static const ServerPropertyKind kinds[] = {
        { T::BasicGlobalPermissions, canonicalServerPropertyData<GlobalPermissions>,
            "toBasicGlobalPermissions().toString()",
            [](const P& p) { return p.toBasicGlobalPermissions().toString(); } },
        { T::WebApiAccessTokens, canonicalServerPropertyData<WebApiAccessTokens>, "toWebApiAccessTokens().toString()",
            [](const P& p) { return p.toWebApiAccessTokens().toString(); } },
        { T::BasicPublicRoomPermissions, canonicalServerPropertyData<RoomPermissions>,
            "toBasicPublicRoomPermissions().toString()",
            [](const P& p) { return p.toBasicPublicRoomPermissions().toString(); } },
        { T::BasicPrivateRoomPermissions, canonicalServerPropertyData<RoomPermissions>,
            "toBasicPrivateRoomPermissions().toString()",
            [](const P& p) { return p.toBasicPrivateRoomPermissions().toString(); } },
        { T::ServerSslOptions, canonicalServerPropertyData<ServerSslOptions>, "toServerSslOptions().toString()",
            [](const P& p) { return p.toServerSslOptions().toString(); } },
        { T::PushNotificationOptions, canonicalServerPropertyData<PushNotificationOptions>,
            "toPushNotificationOptions().toString()",
            [](const P& p) { return p.toPushNotificationOptions().toString(); } },
        { T::DirectoryServerOptions, canonicalServerPropertyData<DirectoryServerOptions>,
            "toDirectoryServerOptions().toString()",
            [](const P& p) { return p.toDirectoryServerOptions().toString(); } },
        { T::SmtpServerOptions, canonicalServerPropertyData<SmtpServerOptions>, "toSmtpServerOptions().toString()",
            [](const P& p) { return p.toSmtpServerOptions().toString(); } },
        { T::UserSelfRegistrationOptions, canonicalServerPropertyData<UserSelfRegistrationOptions>,
            "toUserSelfRegistrationOptions().toString()",
            [](const P& p) { return p.toUserSelfRegistrationOptions().toString(); } },
        // The server id is stored as it came.
        { T::PelgarServerId, [](const QByteArray& data) { return data; }, "QString(toPelgarServerId().toHex())",
            [](const P& p) { return QString::fromLatin1(p.toPelgarServerId().toHex()); } },
        { T::SelfSignedSslCertificateOptions, canonicalServerPropertyData<SelfSignedSslCertificateOptions>,
            "toSelfSignedSslCertificateOptions().toString()",
            [](const P& p) { return p.toSelfSignedSslCertificateOptions().toString(); } },
    };
    for (const ServerPropertyKind& kind : kinds) {
        if (kind.type == type.value()) {
            return &kind;
        }
    }
    return nullptr;
}

// Marks the property as not null whatever the data, even when it is empty. The data is taken as it
// is, so callers must pass bytes that are already canonical.
ServerProperty::ServerProperty(const ServerPropertyType& type, const QByteArray& data)
    : m_isNull(false)
    , m_type(type)
    , m_data(data)
{
}

ServerProperty ServerProperty::fromBasicGlobalPermissions(const GlobalPermissions& permissions)
{
    return ServerProperty(ServerPropertyType::BasicGlobalPermissions, permissions.toByteArray());
}

ServerProperty ServerProperty::fromWebApiAccessTokens(const WebApiAccessTokens& tokens)
{
    return ServerProperty(ServerPropertyType::WebApiAccessTokens, tokens.toByteArray());
}

// Public and private room permissions have the same byte form; only the type tells them apart
// later.
ServerProperty ServerProperty::fromBasicPublicRoomPermissions(const RoomPermissions& permissions)
{
    return ServerProperty(ServerPropertyType::BasicPublicRoomPermissions, permissions.toByteArray());
}

ServerProperty ServerProperty::fromBasicPrivateRoomPermissions(const RoomPermissions& permissions)
{
    return ServerProperty(ServerPropertyType::BasicPrivateRoomPermissions, permissions.toByteArray());
}

ServerProperty ServerProperty::fromServerSslOptions(const ServerSslOptions& options)
{
    return ServerProperty(ServerPropertyType::ServerSslOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromPushNotificationOptions(const PushNotificationOptions& options)
{
    return ServerProperty(ServerPropertyType::PushNotificationOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromDirectoryServerOptions(const DirectoryServerOptions& options)
{
    return ServerProperty(ServerPropertyType::DirectoryServerOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromSmtpServerOptions(const SmtpServerOptions& options)
{
    return ServerProperty(ServerPropertyType::SmtpServerOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromUserSelfRegistrationOptions(const UserSelfRegistrationOptions& options)
{
    return ServerProperty(ServerPropertyType::UserSelfRegistrationOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromPelgarServerId(const QByteArray& serverId)
{
    // There is no record class behind the id, so the bytes are kept unchanged, matching the
    // pass-through row in the table of kinds.
    return ServerProperty(ServerPropertyType::PelgarServerId, serverId);
}

ServerProperty ServerProperty::fromSelfSignedSslCertificateOptions(const SelfSignedSslCertificateOptions& options)
{
    // A null record writes empty bytes, so the property is then not null although its data is
    // empty; reading it back gives the null record without a log entry.
    return ServerProperty(ServerPropertyType::SelfSignedSslCertificateOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromTypeAndData(const ServerPropertyType& type, const QByteArray& data)
{
    // Undefined has no row in the table, so it is answered first; otherwise it would be logged as
    // unhandled.
    if (type == ServerPropertyType::Undefined) {
        return ServerProperty();
    }
    if (const ServerPropertyKind* kind = ServerPropertyKind::find(type)) {
        return ServerProperty(type, kind->canonical(data));
    }
    // The caller gets neither the type nor the bytes back, so this log entry is the only trace of
    // the row.
    qCritical() << "Unhandled:" << type.name();
    return ServerProperty();
}

// The type check also covers the null property, whose type is Undefined, a type no accessor asks
// for. On a mismatch the reader is not run, so nothing is logged for bytes of another record. The
// template can be defined here because it is private and used only by the members below.
template <typename Record> Record ServerProperty::storedRecord(const ServerPropertyType& type) const
{
    return m_type == type ? Record::fromByteArray(m_data) : Record();
}

GlobalPermissions ServerProperty::toBasicGlobalPermissions() const
{
    if (m_isNull) {
        return GlobalPermissions::allGranted();
    }
    // The all-granted base comes first and the stored record second. A property of another type
    // also gets here, with a default record as the second layer.
    return GlobalPermissions::merged({ GlobalPermissions::allGranted(),
        storedRecord<GlobalPermissions>(ServerPropertyType::BasicGlobalPermissions) });
}

WebApiAccessTokens ServerProperty::toWebApiAccessTokens() const
{
    return storedRecord<WebApiAccessTokens>(ServerPropertyType::WebApiAccessTokens);
}

// Shared by the public and private accessors, which differ only in the type they pass. It follows
// the same steps as toBasicGlobalPermissions, but the layers go into a chain, base first.
RoomPermissions ServerProperty::toBasicRoomPermissions(const ServerPropertyType& type) const
{
    if (m_isNull) {
        return RoomPermissions::allGranted();
    }
    RoomPermissionsChain chain;
    chain.append(RoomPermissions::allGranted(), false);
    chain.append(storedRecord<RoomPermissions>(type), false);
    return RoomPermissions::merged(chain);
}

RoomPermissions ServerProperty::toBasicPublicRoomPermissions() const
{
    return toBasicRoomPermissions(ServerPropertyType::BasicPublicRoomPermissions);
}

RoomPermissions ServerProperty::toBasicPrivateRoomPermissions() const
{
    return toBasicRoomPermissions(ServerPropertyType::BasicPrivateRoomPermissions);
}

ServerSslOptions ServerProperty::toServerSslOptions() const
{
    return storedRecord<ServerSslOptions>(ServerPropertyType::ServerSslOptions);
}

PushNotificationOptions ServerProperty::toPushNotificationOptions() const
{
    return storedRecord<PushNotificationOptions>(ServerPropertyType::PushNotificationOptions);
}

DirectoryServerOptions ServerProperty::toDirectoryServerOptions() const
{
    return storedRecord<DirectoryServerOptions>(ServerPropertyType::DirectoryServerOptions);
}

SmtpServerOptions ServerProperty::toSmtpServerOptions() const
{
    return storedRecord<SmtpServerOptions>(ServerPropertyType::SmtpServerOptions);
}

UserSelfRegistrationOptions ServerProperty::toUserSelfRegistrationOptions() const
{
    return storedRecord<UserSelfRegistrationOptions>(ServerPropertyType::UserSelfRegistrationOptions);
}

QByteArray ServerProperty::toPelgarServerId() const
{
    // Empty bytes mean either another type or an id stored empty; check type() to tell them apart.
    return m_type == ServerPropertyType::PelgarServerId ? m_data : QByteArray();
}

SelfSignedSslCertificateOptions ServerProperty::toSelfSignedSslCertificateOptions() const
{
    return storedRecord<SelfSignedSslCertificateOptions>(ServerPropertyType::SelfSignedSslCertificateOptions);
}

QString ServerProperty::toString() const
{
    ToStringBuilder builder(QStringLiteral("ServerProperty"));
    builder.add(QStringLiteral("m_isNull"), m_isNull).add(QStringLiteral("m_type"), m_type.name());
    // The null property has type Undefined and so finds no row; it takes the path below and prints
    // a data size of 0.
    if (const ServerPropertyKind* kind = ServerPropertyKind::find(m_type)) {
        return builder.add(QLatin1String(kind->label), kind->text(*this)).toString();
    }
    // Without a row there is no known way to print the data, so only its size is shown, not its
    // content.
    return builder.add(QStringLiteral("m_type.name()"), m_type.name())
        .add(QStringLiteral("m_data.size()"), QString::number(m_data.size()))
        .toString();
}
