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

#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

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
    return ServerProperty(ServerPropertyType::PelgarServerId, serverId);
}

ServerProperty ServerProperty::fromSelfSignedSslCertificateOptions(const SelfSignedSslCertificateOptions& options)
{
    return ServerProperty(ServerPropertyType::SelfSignedSslCertificateOptions, options.toByteArray());
}

ServerProperty ServerProperty::fromTypeAndData(const ServerPropertyType& type, const QByteArray& data)
{
    switch (type.value()) {
    case ServerPropertyType::Undefined:
        return ServerProperty();
    case ServerPropertyType::BasicGlobalPermissions:
        return fromBasicGlobalPermissions(GlobalPermissions::fromByteArray(data));
    case ServerPropertyType::WebApiAccessTokens:
        return fromWebApiAccessTokens(WebApiAccessTokens::fromByteArray(data));
    case ServerPropertyType::BasicPublicRoomPermissions:
        return fromBasicPublicRoomPermissions(RoomPermissions::fromByteArray(data));
    case ServerPropertyType::BasicPrivateRoomPermissions:
        return fromBasicPrivateRoomPermissions(RoomPermissions::fromByteArray(data));
    case ServerPropertyType::ServerSslOptions:
        return fromServerSslOptions(ServerSslOptions::fromByteArray(data));
    case ServerPropertyType::PushNotificationOptions:
        return fromPushNotificationOptions(PushNotificationOptions::fromByteArray(data));
    case ServerPropertyType::DirectoryServerOptions:
        return fromDirectoryServerOptions(DirectoryServerOptions::fromByteArray(data));
    case ServerPropertyType::SmtpServerOptions:
        return fromSmtpServerOptions(SmtpServerOptions::fromByteArray(data));
    case ServerPropertyType::UserSelfRegistrationOptions:
        return fromUserSelfRegistrationOptions(UserSelfRegistrationOptions::fromByteArray(data));
    case ServerPropertyType::PelgarServerId:
        return fromPelgarServerId(data);
    case ServerPropertyType::SelfSignedSslCertificateOptions:
        return fromSelfSignedSslCertificateOptions(SelfSignedSslCertificateOptions::fromByteArray(data));
    }
    qCritical() << "Unhandled:" << type.name();
    return ServerProperty();
}

GlobalPermissions ServerProperty::toBasicGlobalPermissions() const
{
    if (m_isNull) {
        return GlobalPermissions::allGranted();
    }
    const GlobalPermissions stored = m_type == ServerPropertyType::BasicGlobalPermissions
        ? GlobalPermissions::fromByteArray(m_data)
        : GlobalPermissions();
    return GlobalPermissions::merged({ GlobalPermissions::allGranted(), stored });
}

WebApiAccessTokens ServerProperty::toWebApiAccessTokens() const
{
    return m_type == ServerPropertyType::WebApiAccessTokens ? WebApiAccessTokens::fromByteArray(m_data)
                                                            : WebApiAccessTokens();
}

RoomPermissions ServerProperty::toBasicRoomPermissions(const ServerPropertyType& type) const
{
    if (m_isNull) {
        return RoomPermissions::allGranted();
    }
    RoomPermissionsChain chain;
    chain.append(RoomPermissions::allGranted(), false);
    chain.append(m_type == type ? RoomPermissions::fromByteArray(m_data) : RoomPermissions(), false);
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
    return m_type == ServerPropertyType::ServerSslOptions ? ServerSslOptions::fromByteArray(m_data)
                                                          : ServerSslOptions();
}

PushNotificationOptions ServerProperty::toPushNotificationOptions() const
{
    return m_type == ServerPropertyType::PushNotificationOptions ? PushNotificationOptions::fromByteArray(m_data)
                                                                 : PushNotificationOptions();
}

DirectoryServerOptions ServerProperty::toDirectoryServerOptions() const
{
    return m_type == ServerPropertyType::DirectoryServerOptions ? DirectoryServerOptions::fromByteArray(m_data)
                                                                : DirectoryServerOptions();
}

SmtpServerOptions ServerProperty::toSmtpServerOptions() const
{
    return m_type == ServerPropertyType::SmtpServerOptions ? SmtpServerOptions::fromByteArray(m_data)
                                                           : SmtpServerOptions();
}

UserSelfRegistrationOptions ServerProperty::toUserSelfRegistrationOptions() const
{
    return m_type == ServerPropertyType::UserSelfRegistrationOptions
        ? UserSelfRegistrationOptions::fromByteArray(m_data)
        : UserSelfRegistrationOptions();
}

QByteArray ServerProperty::toPelgarServerId() const
{
    return m_type == ServerPropertyType::PelgarServerId ? m_data : QByteArray();
}

SelfSignedSslCertificateOptions ServerProperty::toSelfSignedSslCertificateOptions() const
{
    return m_type == ServerPropertyType::SelfSignedSslCertificateOptions
        ? SelfSignedSslCertificateOptions::fromByteArray(m_data)
        : SelfSignedSslCertificateOptions();
}

QString ServerProperty::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME);
    builder.add(QStringLiteral("m_isNull"), m_isNull).add(QStringLiteral("m_type"), m_type.name());
    switch (m_type.value()) {
    case ServerPropertyType::BasicGlobalPermissions:
        return builder
            .add(QStringLiteral("toBasicGlobalPermissions().toString()"), toBasicGlobalPermissions().toString())
            .toString();
    case ServerPropertyType::WebApiAccessTokens:
        return builder.add(QStringLiteral("toWebApiAccessTokens().toString()"), toWebApiAccessTokens().toString())
            .toString();
    case ServerPropertyType::BasicPublicRoomPermissions:
        return builder
            .add(QStringLiteral("toBasicPublicRoomPermissions().toString()"), toBasicPublicRoomPermissions().toString())
            .toString();
    case ServerPropertyType::BasicPrivateRoomPermissions:
        return builder
            .add(QStringLiteral("toBasicPrivateRoomPermissions().toString()"),
                toBasicPrivateRoomPermissions().toString())
            .toString();
    case ServerPropertyType::ServerSslOptions:
        return builder.add(QStringLiteral("toServerSslOptions().toString()"), toServerSslOptions().toString())
            .toString();
    case ServerPropertyType::PushNotificationOptions:
        return builder
            .add(QStringLiteral("toPushNotificationOptions().toString()"), toPushNotificationOptions().toString())
            .toString();
    case ServerPropertyType::DirectoryServerOptions:
        return builder
            .add(QStringLiteral("toDirectoryServerOptions().toString()"), toDirectoryServerOptions().toString())
            .toString();
    case ServerPropertyType::SmtpServerOptions:
        return builder.add(QStringLiteral("toSmtpServerOptions().toString()"), toSmtpServerOptions().toString())
            .toString();
    case ServerPropertyType::UserSelfRegistrationOptions:
        return builder
            .add(QStringLiteral("toUserSelfRegistrationOptions().toString()"),
                toUserSelfRegistrationOptions().toString())
            .toString();
    case ServerPropertyType::PelgarServerId:
        return builder
            .add(QStringLiteral("QString(toPelgarServerId().toHex())"), QString::fromLatin1(toPelgarServerId().toHex()))
            .toString();
    case ServerPropertyType::SelfSignedSslCertificateOptions:
        return builder
            .add(QStringLiteral("toSelfSignedSslCertificateOptions().toString()"),
                toSelfSignedSslCertificateOptions().toString())
            .toString();
    case ServerPropertyType::Undefined:
        break;
    }
    return builder.add(QStringLiteral("m_type.name()"), m_type.name())
        .add(QStringLiteral("m_data.size()"), QString::number(m_data.size()))
        .toString();
}
