/*
 * Keeps server-wide settings as one stored property for each type and hands them out as typed
 * records. Each getter reads its property from the DAO at the time of the call and converts it,
 * and each setter converts its record and passes it to setServerProperty, the one place that
 * writes and emits. The options read through storedOptionsOrDefault fall back to a default while
 * nothing is stored, whereas the permissions, the tokens and the certificate options are converted
 * from whatever was read. The server id stands apart, as reading it can also create and store it.
 */
#include "ServerPropertyEngineImpl.h"

#include "ApplicationKind.h"
#include "ByteArrayUtil.h"
#include "DirectoryServerOptions.h"
#include "EngineImpl.h"
#include "GlobalPermissions.h"
#include "PushNotificationOptions.h"
#include "RoomPermissions.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerProperty.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "ServerPropertyDao.h"
#include "ServerSslOptions.h"
#include "SmtpServerOptions.h"
#include "Storage.h"
#include "UserSelfRegistrationOptions.h"
#include "WebApiAccessTokens.h"

namespace engine_impl {

ServerPropertyEngineImpl::ServerPropertyEngineImpl(Storage* storage, EngineImpl* engine)
    : ServerPropertyEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

// No copy is kept in this object, so a getter sees what the DAO holds at that moment. With nothing
// stored the property is null, which is what storedOptionsOrDefault tests for.
ServerProperty ServerPropertyEngineImpl::storedProperty(const ServerPropertyType& type)
{
    return m_storage->serverPropertyDao()->selectServerPropertyByType(type);
}

// The conversion is passed as a member pointer so that one body serves all these options types;
// for SMTP, toSmtpServerOptions is called on the property just read. The template body stands here
// and not in the header, so it can be instantiated implicitly only within this source file.
template <typename Options>
Options ServerPropertyEngineImpl::storedOptionsOrDefault(
    const ServerPropertyType& type, Options (ServerProperty::*read)() const)
{
    const ServerProperty property = storedProperty(type);
    // Once a row exists its bytes count, even when they cannot be read.
    return property.isNull() ? Options::defaultOptions() : (property.*read)();
}

void ServerPropertyEngineImpl::setServerProperty(const ServerProperty& serverProperty)
{
    // Read before the write, since the event has to carry the replaced value and it can no longer
    // be fetched afterwards.
    const ServerProperty oldServerProperty = storedProperty(serverProperty.type());
    // Setting the same value twice in a row therefore writes and emits at most once.
    if (oldServerProperty == serverProperty) {
        return;
    }
    m_storage->serverPropertyDao()->insertOrReplaceServerProperty(serverProperty);
    // Emitted after the write, so a directly connected listener that reads the setting back gets
    // the new value.
    emit engineEvent(ServerPropertyChangedEngineEvent(serverProperty, oldServerProperty));
}

// With nothing stored, the null property itself is converted, so the outcome in that case is
// decided by toBasicGlobalPermissions and not here. The two room permission getters work the same
// way.
GlobalPermissions ServerPropertyEngineImpl::basicGlobalPermissions()
{
    return storedProperty(ServerPropertyType::BasicGlobalPermissions).toBasicGlobalPermissions();
}

void ServerPropertyEngineImpl::setBasicGlobalPermissions(const GlobalPermissions& permissions)
{
    setServerProperty(ServerProperty::fromBasicGlobalPermissions(permissions));
}

RoomPermissions ServerPropertyEngineImpl::basicPublicRoomPermissions()
{
    return storedProperty(ServerPropertyType::BasicPublicRoomPermissions).toBasicPublicRoomPermissions();
}

void ServerPropertyEngineImpl::setBasicPublicRoomPermissions(const RoomPermissions& permissions)
{
    setServerProperty(ServerProperty::fromBasicPublicRoomPermissions(permissions));
}

RoomPermissions ServerPropertyEngineImpl::basicPrivateRoomPermissions()
{
    return storedProperty(ServerPropertyType::BasicPrivateRoomPermissions).toBasicPrivateRoomPermissions();
}

void ServerPropertyEngineImpl::setBasicPrivateRoomPermissions(const RoomPermissions& permissions)
{
    setServerProperty(ServerProperty::fromBasicPrivateRoomPermissions(permissions));
}

WebApiAccessTokens ServerPropertyEngineImpl::webApiAccessTokens()
{
    return storedProperty(ServerPropertyType::WebApiAccessTokens).toWebApiAccessTokens();
}

void ServerPropertyEngineImpl::setWebApiAccessTokens(const WebApiAccessTokens& tokens)
{
    setServerProperty(ServerProperty::fromWebApiAccessTokens(tokens));
}

// The default is returned but not written back, so the property stays null until options are set,
// and a changed default reaches servers that never stored their own.
ServerSslOptions ServerPropertyEngineImpl::serverSslOptions()
{
    return storedOptionsOrDefault(ServerPropertyType::ServerSslOptions, &ServerProperty::toServerSslOptions);
}

void ServerPropertyEngineImpl::setServerSslOptions(const ServerSslOptions& options)
{
    setServerProperty(ServerProperty::fromServerSslOptions(options));
}

PushNotificationOptions ServerPropertyEngineImpl::pushNotificationOptions()
{
    return storedOptionsOrDefault(
        ServerPropertyType::PushNotificationOptions, &ServerProperty::toPushNotificationOptions);
}

void ServerPropertyEngineImpl::setPushNotificationOptions(const PushNotificationOptions& options)
{
    setServerProperty(ServerProperty::fromPushNotificationOptions(options));
}

DirectoryServerOptions ServerPropertyEngineImpl::directoryServerOptions()
{
    return storedOptionsOrDefault(
        ServerPropertyType::DirectoryServerOptions, &ServerProperty::toDirectoryServerOptions);
}

void ServerPropertyEngineImpl::setDirectoryServerOptions(const DirectoryServerOptions& options)
{
    setServerProperty(ServerProperty::fromDirectoryServerOptions(options));
}

SmtpServerOptions ServerPropertyEngineImpl::smtpServerOptions()
{
    return storedOptionsOrDefault(ServerPropertyType::SmtpServerOptions, &ServerProperty::toSmtpServerOptions);
}

void ServerPropertyEngineImpl::setSmtpServerOptions(const SmtpServerOptions& options)
{
    setServerProperty(ServerProperty::fromSmtpServerOptions(options));
}

UserSelfRegistrationOptions ServerPropertyEngineImpl::userSelfRegistrationOptions()
{
    return storedOptionsOrDefault(
        ServerPropertyType::UserSelfRegistrationOptions, &ServerProperty::toUserSelfRegistrationOptions);
}

void ServerPropertyEngineImpl::setUserSelfRegistrationOptions(const UserSelfRegistrationOptions& options)
{
    setServerProperty(ServerProperty::fromUserSelfRegistrationOptions(options));
}

// A getter that may write: the first call that finds no id outside a GUI application makes 16
// random bytes, stores them and returns them, and later calls read the same bytes back. That first
// call also emits engineEvent, as it goes through setServerProperty.
QByteArray ServerPropertyEngineImpl::serverId()
{
    const QByteArray storedServerId = storedProperty(ServerPropertyType::PelgarServerId).toPelgarServerId();
    // Desktop tools sharing this code never make an identity of their own.
    if (!storedServerId.isEmpty() || isGuiApplication()) {
        // In a GUI application this can be empty, so callers there have to cope with having no id.
        return storedServerId;
    }
    const QByteArray newServerId = ByteArrayUtil::randomBytes(kServerIdSize);
    // Stored before it is returned, as otherwise each call would hand out a different id.
    setServerProperty(ServerProperty::fromPelgarServerId(newServerId));
    return newServerId;
}

void ServerPropertyEngineImpl::setServerId(const QByteArray& serverId)
{
    setServerProperty(ServerProperty::fromPelgarServerId(serverId));
}

SelfSignedSslCertificateOptions ServerPropertyEngineImpl::selfSignedSslCertificateOptions()
{
    // No default: a null record until options are stored.
    return storedProperty(ServerPropertyType::SelfSignedSslCertificateOptions).toSelfSignedSslCertificateOptions();
}

void ServerPropertyEngineImpl::setSelfSignedSslCertificateOptions(const SelfSignedSslCertificateOptions& options)
{
    setServerProperty(ServerProperty::fromSelfSignedSslCertificateOptions(options));
}

} // namespace engine_impl
