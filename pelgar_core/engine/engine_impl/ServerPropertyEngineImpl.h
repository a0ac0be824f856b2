/*
 * Declares the storage-backed implementation of ServerPropertyEngine, with a getter and a setter
 * for each kind of server setting. The getters go through storedProperty or storedOptionsOrDefault
 * and the setters through setServerProperty, which also raises engineEvent.
 */
#pragma once

#include "ServerPropertyEngine.h"

class EngineEvent;
// A forward declaration is enough, as the type appears below only as a return type, a reference
// and the class of a member pointer.
class ServerProperty;
class ServerPropertyType;
class Storage;

namespace engine_impl {

class EngineImpl;

// Keeps no settings of its own, so there is no cache to refresh when a property changes in
// storage.
class ServerPropertyEngineImpl : public ServerPropertyEngine {
    Q_OBJECT

public:
    // In bytes; used when serverId() makes a new id.
    static constexpr int kServerIdSize = 16;

    ServerPropertyEngineImpl(Storage* storage, EngineImpl* engine);

    GlobalPermissions basicGlobalPermissions() override;
    void setBasicGlobalPermissions(const GlobalPermissions& permissions) override;
    RoomPermissions basicPublicRoomPermissions() override;
    void setBasicPublicRoomPermissions(const RoomPermissions& permissions) override;
    RoomPermissions basicPrivateRoomPermissions() override;
    void setBasicPrivateRoomPermissions(const RoomPermissions& permissions) override;
    WebApiAccessTokens webApiAccessTokens() override;
    void setWebApiAccessTokens(const WebApiAccessTokens& tokens) override;
    ServerSslOptions serverSslOptions() override;
    void setServerSslOptions(const ServerSslOptions& options) override;
    PushNotificationOptions pushNotificationOptions() override;
    void setPushNotificationOptions(const PushNotificationOptions& options) override;
    DirectoryServerOptions directoryServerOptions() override;
    void setDirectoryServerOptions(const DirectoryServerOptions& options) override;
    SmtpServerOptions smtpServerOptions() override;
    void setSmtpServerOptions(const SmtpServerOptions& options) override;
    UserSelfRegistrationOptions userSelfRegistrationOptions() override;
    void setUserSelfRegistrationOptions(const UserSelfRegistrationOptions& options) override;
    // Not a plain read: it may store a new id and emit an event.
    QByteArray serverId() override;
    void setServerId(const QByteArray& serverId) override;
    SelfSignedSslCertificateOptions selfSignedSslCertificateOptions() override;
    void setSelfSignedSslCertificateOptions(const SelfSignedSslCertificateOptions& options) override;

signals:
    // Emitted from setServerProperty with the new and the old property, and left out when the two
    // are equal.
    void engineEvent(const EngineEvent& event);

private:
    // Null while no property of the type is stored.
    ServerProperty storedProperty(const ServerPropertyType& type);
    // The record read from the stored property, or the default while none is stored.
    template <typename Options>
    Options storedOptionsOrDefault(const ServerPropertyType& type, Options (ServerProperty::*read)() const);
    // Writes and announces the property unless it equals the stored one.
    void setServerProperty(const ServerProperty& serverProperty);

    // Not owned; it has to outlive this object, since the getters and setters all reach through
    // it.
    Storage* m_storage;
    EngineImpl* m_engine;
};

} // namespace engine_impl
