/*
 * Passes a changed server property on to connected clients as an event of its own kind. The
 * handler chooses the event and its audience by property type: the basic permissions go to all
 * connections, the SSL, push, directory and SMTP options to administrators only. Two helpers blank
 * a password in the options before they are sent, and a type without a case is told to nobody.
 */
#include "ServerPropertyChangedEngineEventHandler.h"

#include "BasicGlobalPermissionsChangedEvent.h"
#include "BasicPrivateRoomPermissionsChangedEvent.h"
#include "BasicPublicRoomPermissionsChangedEvent.h"
#include "DirectoryServerOptions.h"
#include "DirectoryServerOptionsChangedEvent.h"
#include "Engine.h"
#include "GlobalPermissions.h"
#include "OutgoingNetworkMessage.h"
#include "PelgarServer.h"
#include "PushNotificationOptions.h"
#include "PushNotificationOptionsChangedEvent.h"
#include "RoomPermissions.h"
#include "ServerProperty.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "ServerPropertyEngine.h"
#include "ServerSslOptions.h"
#include "ServerSslOptionsChangedEvent.h"
#include "SmtpServerOptions.h"
#include "SmtpServerOptionsChangedEvent.h"
#include "TcpConnectionFinder.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSet.h"

using client_server_protocol::BasicGlobalPermissionsChangedEvent;
using client_server_protocol::BasicPrivateRoomPermissionsChangedEvent;
using client_server_protocol::BasicPublicRoomPermissionsChangedEvent;
using client_server_protocol::DirectoryServerOptionsChangedEvent;
using client_server_protocol::NetworkMessage;
using client_server_protocol::PushNotificationOptionsChangedEvent;
using client_server_protocol::ServerSslOptionsChangedEvent;
using client_server_protocol::SmtpServerOptionsChangedEvent;

namespace {

// As the options getters answer them: never null, the secret emptied.
ServerSslOptions withoutPrivateKeyPassword(const ServerSslOptions& options)
{
    // The result is a new object with a blank in the last place, so the options passed in keep
    // their password.
    return ServerSslOptions(
        options.isUseCaCertificateForSsl(), options.caCertificateInPem(), options.caCertificatePrivateKey(), QString());
}

DirectoryServerOptions withoutAdminPassword(const DirectoryServerOptions& options)
{
    // The blank sits between the admin DN and the base DN, where the password belongs. The
    // arguments go by position, so a change of the constructor's order has to be followed here.
    return DirectoryServerOptions(options.isDirectoryServerEnabled(), options.hostPort(), options.isSslEnabled(),
        options.adminDn(), QString(), options.baseDnForUserAuth(), options.attrNameForUserAuth(),
        options.isUserSyncEnabled(), options.userSyncIntervalInMillis(), options.fieldMapping());
}

} // namespace

// Connects to no signal itself: the handler acts only when handle is called.
ServerPropertyChangedEngineEventHandler::ServerPropertyChangedEngineEventHandler(PelgarServer* server, QObject* parent)
    : QObject(parent)
    , m_server(server)
{
}

void ServerPropertyChangedEngineEventHandler::handle(const ServerPropertyChangedEngineEvent& event)
{
    // Except for the SMTP options, the values sent are read from this engine and not from the
    // event, which here mainly supplies the type.
    ServerPropertyEngine* properties = m_server->engine()->serverPropertyEngine();
    const TcpConnectionFinder finder(m_server);
    switch (event.serverProperty().type().value()) {
    case ServerPropertyType::BasicGlobalPermissions:
        // One message is made and handed to the whole list of connections, as the content is the
        // same for every receiver. The two room permission cases below do likewise.
        finder.all().sendSharedToClient(
            OutgoingNetworkMessage::make(BasicGlobalPermissionsChangedEvent(properties->basicGlobalPermissions())));
        break;
    case ServerPropertyType::BasicPublicRoomPermissions:
        finder.all().sendSharedToClient(OutgoingNetworkMessage::make(
            BasicPublicRoomPermissionsChangedEvent(properties->basicPublicRoomPermissions())));
        break;
    case ServerPropertyType::BasicPrivateRoomPermissions:
        finder.all().sendSharedToClient(OutgoingNetworkMessage::make(
            BasicPrivateRoomPermissionsChangedEvent(properties->basicPrivateRoomPermissions())));
        break;
    case ServerPropertyType::ServerSslOptions:
        // The password is blanked before the event is built, so it does not reach the
        // administrators' clients either.
        sendToAdministrators(ServerSslOptionsChangedEvent(withoutPrivateKeyPassword(properties->serverSslOptions())));
        break;
    case ServerPropertyType::PushNotificationOptions:
        sendToAdministrators(PushNotificationOptionsChangedEvent(properties->pushNotificationOptions()));
        break;
    case ServerPropertyType::DirectoryServerOptions:
        sendToAdministrators(
            DirectoryServerOptionsChangedEvent(withoutAdminPassword(properties->directoryServerOptions())));
        break;
    case ServerPropertyType::SmtpServerOptions:
        // The SMTP password is not kept from administrators: the getter answers it too.
        sendToAdministrators(SmtpServerOptionsChangedEvent(event.serverProperty().toSmtpServerOptions()));
        break;
    default:
        break;
    }
}

void ServerPropertyChangedEngineEventHandler::sendToAdministrators(const NetworkMessage& message)
{
    // The administrators are looked up anew for each message, so a change of role counts from the
    // next property change on, with no list to keep up to date.
    const QList<qint64> administratorIds
        = m_server->engine()->userEngine()->allUsers().filteredByIsAdmin(true).userIds();
    TcpConnectionFinder(m_server).byUserIds(administratorIds).sendToClient(message);
}
