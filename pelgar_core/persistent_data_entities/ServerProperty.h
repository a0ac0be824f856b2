#pragma once

#include "ServerPropertyType.h"

#include <QByteArray>
#include <QString>

class DirectoryServerOptions;
class GlobalPermissions;
class PushNotificationOptions;
class RoomPermissions;
class SelfSignedSslCertificateOptions;
class ServerSslOptions;
class SmtpServerOptions;
class UserSelfRegistrationOptions;
class WebApiAccessTokens;

// One administrator setting as stored: its type and the byte form of the record holding it.
// Except for the server id, the data is always its record writer's canonical form.
class ServerProperty {
public:
    ServerProperty() = default;

    static ServerProperty fromBasicGlobalPermissions(const GlobalPermissions& permissions);
    static ServerProperty fromWebApiAccessTokens(const WebApiAccessTokens& tokens);
    static ServerProperty fromBasicPublicRoomPermissions(const RoomPermissions& permissions);
    static ServerProperty fromBasicPrivateRoomPermissions(const RoomPermissions& permissions);
    static ServerProperty fromServerSslOptions(const ServerSslOptions& options);
    static ServerProperty fromPushNotificationOptions(const PushNotificationOptions& options);
    static ServerProperty fromDirectoryServerOptions(const DirectoryServerOptions& options);
    static ServerProperty fromSmtpServerOptions(const SmtpServerOptions& options);
    static ServerProperty fromUserSelfRegistrationOptions(const UserSelfRegistrationOptions& options);
    static ServerProperty fromPelgarServerId(const QByteArray& serverId);
    static ServerProperty fromSelfSignedSslCertificateOptions(const SelfSignedSslCertificateOptions& options);

    // A stored row, read with its record's reader and written again in canonical form; the
    // null property for Undefined and for a type outside the table.
    static ServerProperty fromTypeAndData(const ServerPropertyType& type, const QByteArray& data);

    bool isNull() const { return m_isNull; }
    ServerPropertyType type() const { return m_type; }
    QByteArray data() const { return m_data; }

    // Each accessor reads only a property of its own type and gives its fallback, silently,
    // for any other. The permissions are the stored flags laid over all Granted.
    GlobalPermissions toBasicGlobalPermissions() const;
    WebApiAccessTokens toWebApiAccessTokens() const;
    RoomPermissions toBasicPublicRoomPermissions() const;
    RoomPermissions toBasicPrivateRoomPermissions() const;
    ServerSslOptions toServerSslOptions() const;
    PushNotificationOptions toPushNotificationOptions() const;
    DirectoryServerOptions toDirectoryServerOptions() const;
    SmtpServerOptions toSmtpServerOptions() const;
    UserSelfRegistrationOptions toUserSelfRegistrationOptions() const;
    QByteArray toPelgarServerId() const;
    SelfSignedSslCertificateOptions toSelfSignedSslCertificateOptions() const;

    bool operator==(const ServerProperty& other) const = default;

    QString toString() const;

private:
    ServerProperty(const ServerPropertyType& type, const QByteArray& data);

    RoomPermissions toBasicRoomPermissions(const ServerPropertyType& type) const;
    // The stored record when this property has that type, else the record's default.
    template <typename Record> Record storedRecord(const ServerPropertyType& type) const;

    bool m_isNull = true;
    ServerPropertyType m_type = ServerPropertyType::Undefined;
    QByteArray m_data;
};
