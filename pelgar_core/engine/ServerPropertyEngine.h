/*
 * Declares the interface to the server's settings, mostly as pairs of a getter that returns a
 * whole options object and a setter that takes one. There is no call for a part of an object: to
 * change one field, a caller reads the object, alters its copy and hands all of it back, or the
 * other fields would be overwritten.
 */
#pragma once

#include <QObject>

// Declarations are enough here even for types returned by value, as no function is defined; code
// that calls a getter or setter must include the type's own header.
class DirectoryServerOptions;
class GlobalPermissions;
class PushNotificationOptions;
class QByteArray;
class RoomPermissions;
class SelfSignedSslCertificateOptions;
class ServerSslOptions;
class SmtpServerOptions;
class UserSelfRegistrationOptions;
class WebApiAccessTokens;

// The administrator settings, one stored property per type, read with their defaults
// while nothing is stored. A setter writes only a real change.
class ServerPropertyEngine : public QObject {
public:
    explicit ServerPropertyEngine(QObject* parent);

    virtual GlobalPermissions basicGlobalPermissions() = 0;
    virtual void setBasicGlobalPermissions(const GlobalPermissions& permissions) = 0;
    // Public and private rooms have separate permissions, so a change meant for both needs both
    // setters.
    virtual RoomPermissions basicPublicRoomPermissions() = 0;
    virtual void setBasicPublicRoomPermissions(const RoomPermissions& permissions) = 0;
    virtual RoomPermissions basicPrivateRoomPermissions() = 0;
    virtual void setBasicPrivateRoomPermissions(const RoomPermissions& permissions) = 0;
    virtual WebApiAccessTokens webApiAccessTokens() = 0;
    virtual void setWebApiAccessTokens(const WebApiAccessTokens& tokens) = 0;
    virtual ServerSslOptions serverSslOptions() = 0;
    virtual void setServerSslOptions(const ServerSslOptions& options) = 0;
    virtual PushNotificationOptions pushNotificationOptions() = 0;
    virtual void setPushNotificationOptions(const PushNotificationOptions& options) = 0;
    virtual DirectoryServerOptions directoryServerOptions() = 0;
    virtual void setDirectoryServerOptions(const DirectoryServerOptions& options) = 0;
    virtual SmtpServerOptions smtpServerOptions() = 0;
    virtual void setSmtpServerOptions(const SmtpServerOptions& options) = 0;
    virtual UserSelfRegistrationOptions userSelfRegistrationOptions() = 0;
    virtual void setUserSelfRegistrationOptions(const UserSelfRegistrationOptions& options) = 0;
    // The server's identity; made and stored on the first read in a server.
    virtual QByteArray serverId() = 0;
    virtual void setServerId(const QByteArray& serverId) = 0;
    virtual SelfSignedSslCertificateOptions selfSignedSslCertificateOptions() = 0;
    virtual void setSelfSignedSslCertificateOptions(const SelfSignedSslCertificateOptions& options) = 0;
};
