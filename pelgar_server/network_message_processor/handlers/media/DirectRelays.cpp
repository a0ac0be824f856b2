// Live traffic that is no request: typing, camera snapshots, checksum progress, the end of a
// screen share, confirmations of scalable video and remote-control input, each relayed to the
// connections it is meant for and nowhere else.
#include "DirectRelays.h"

#include "Attachment.h"
#include "AttachmentChecksumCalculationProgressBroadcast.h"
#include "AttachmentEngine.h"
#include "CameraSnapshotBroadcast.h"
#include "Engine.h"
#include "LogRateLimiter.h"
#include "NotifyScreenSharingFinishedCommand.h"
#include "PelgarServer.h"
#include "PermissionChecker.h"
#include "ReadRoomContentPermissionWatcher.h"
#include "RemoteControlAccessKeeper.h"
#include "RemoteUserInputEvent.h"
#include "ScreenSharingFinishedEvent.h"
#include "ServerErrorEvent.h"
#include "SvcVideoFrameEventConfirmationCommand.h"
#include "SvcVideoQualityManager.h"
#include "TcpConnection.h"
#include "TcpConnectionFinder.h"
#include "TypingStateBroadcast.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelationEngine.h"

#include <QDebug>

namespace network_message_processor_impl {

using namespace client_server_protocol;

namespace {

template <typename Message> const Message& relayedAs(const NetworkMessage& message)
{
    return static_cast<const Message&>(message);
}

// A snapshot or a typing notice goes out in its sender's name only; one that names another user
// is refused to the sending connection and logged as the gate's refusals are.
bool isInSendersName(const NetworkMessage& message, qint64 namedUserId, PelgarServer* server, UserSession* session,
    TcpConnection* connection)
{
    if (session->userId() == namedUserId) {
        return true;
    }
    const QString reason = QStringLiteral("session->userId() != broadcast.userId()");
    logPermissionDenial(message.type(), session->userId(), server->engine(), reason);
    connection->sendToClient(ServerErrorEvent(reason));
    return false;
}

} // namespace

// To everybody in the attachment's room, the sender's own connections included. Only a
// sender who may read that room is relayed: anyone else could fill any room with notices.
struct AttachmentChecksumCalculationProgressBroadcastHandler {
    static void handle(const AttachmentChecksumCalculationProgressBroadcast& broadcast, PelgarServer* server,
        UserSession* session, TcpConnection* connection)
    {
        const Attachment attachment
            = server->engine()->attachmentEngine()->attachmentByAttachmentId(broadcast.attachmentId());
        if (attachment.isNull()) {
            REDUV_LIMITED_CRITICAL().noquote()
                << QStringLiteral("Attachment not fount by attachmentId=") + QString::number(broadcast.attachmentId());
            return;
        }
        const Permission permission
            = ReadRoomContentPermissionWatcher(attachment.roomId(), session->userId(), server->engine(), nullptr)
                  .permission();
        if (!permission.isGranted()) {
            logPermissionDenial(broadcast.type(), session->userId(), server->engine(), permission.reasonText());
            connection->sendToClient(ServerErrorEvent(permission.toString()));
            return;
        }
        TcpConnectionFinder(server).byRoomId(attachment.roomId()).sendToClient(broadcast);
    }
};

// To the sender's roommates (the sender too when in any room); only the sender's own snapshot.
struct CameraSnapshotBroadcastHandler {
    static void handle(
        const CameraSnapshotBroadcast& broadcast, PelgarServer* server, UserSession* session, TcpConnection* connection)
    {
        if (!isInSendersName(broadcast, broadcast.userId(), server, session, connection)) {
            return;
        }
        TcpConnectionFinder(server)
            .byUserIds(server->engine()->userToRoomRelationEngine()->roommateUserIds(session->userId()).list())
            .sendToClient(broadcast);
    }
};

// To the room, the sender's other devices included, the sending session not; only the sender's
// own typing.
struct TypingStateBroadcastHandler {
    static void handle(
        const TypingStateBroadcast& broadcast, PelgarServer* server, UserSession* session, TcpConnection* connection)
    {
        if (!isInSendersName(broadcast, broadcast.userId(), server, session, connection)) {
            return;
        }
        TcpConnectionList connections = TcpConnectionFinder(server).byRoomId(broadcast.roomId());
        connections.removeAllByUserSessionId(session->userSessionId());
        connections.sendToClient(broadcast);
    }
};

// The room's remote-control grants go before the room hears that the share ended; only a member
// tells the room, whoever withdraws the grants.
struct NotifyScreenSharingFinishedCommandHandler {
    static void handle(const NotifyScreenSharingFinishedCommand& command, PelgarServer* server, UserSession* session,
        TcpConnection* connection)
    {
        session->remoteControlAccessKeeper()->onScreenSharingFinished(command.roomId());
        const Permission member
            = ReadRoomContentPermissionWatcher(command.roomId(), session->userId(), server->engine(), nullptr)
                  .permission();
        if (!member.isGranted()) {
            logPermissionDenial(command.type(), session->userId(), server->engine(), member.reasonText());
            connection->sendToClient(ServerErrorEvent(member.toString()));
            return;
        }
        TcpConnectionList connections = TcpConnectionFinder(server).byRoomId(command.roomId());
        if (!session->userSessionSettings().isScreenSharingEchoEnabled()) {
            connections.removeAllByUserSessionId(session->userSessionId());
        }
        connections.sendToClient(ScreenSharingFinishedEvent(command.roomId(), session->userId()));
    }
};

struct SvcVideoFrameEventConfirmationCommandHandler {
    static void handle(const SvcVideoFrameEventConfirmationCommand& command, PelgarServer* /*server*/,
        UserSession* session, TcpConnection* /*connection*/)
    {
        session->svcVideoQualityManager()->onSvcVideoFrameEventConfirmation(command);
    }
};

// To the sessions of the controlled user whose grants name the sender as controller in the room.
struct RemoteUserInputEventHandler {
    static void handle(
        const RemoteUserInputEvent& event, PelgarServer* server, UserSession* session, TcpConnection* /*connection*/)
    {
        const TcpConnectionFinder finder(server);
        TcpConnectionList connections;
        for (const UserSession* slave : server->userSessionPool()->userSessionsByUserId(event.slaveUserId())) {
            if (slave->remoteControlAccessKeeper()->isRemoteUserInputAllowed(session->userId(), event)) {
                connections.append(finder.byUserSessionId(slave->userSessionId()));
            }
        }
        connections.sendToClient(event);
    }
};

bool relayDirectly(const NetworkMessage& message, PelgarServer* server, UserSession* session, TcpConnection* connection)
{
    switch (message.type().value()) {
    case NetworkMessageType::AttachmentChecksumCalculationProgressBroadcast:
        AttachmentChecksumCalculationProgressBroadcastHandler::handle(
            relayedAs<AttachmentChecksumCalculationProgressBroadcast>(message), server, session, connection);
        return true;
    case NetworkMessageType::CameraSnapshotBroadcast:
        CameraSnapshotBroadcastHandler::handle(
            relayedAs<CameraSnapshotBroadcast>(message), server, session, connection);
        return true;
    case NetworkMessageType::TypingStateBroadcast:
        TypingStateBroadcastHandler::handle(relayedAs<TypingStateBroadcast>(message), server, session, connection);
        return true;
    case NetworkMessageType::NotifyScreenSharingFinishedCommand:
        NotifyScreenSharingFinishedCommandHandler::handle(
            relayedAs<NotifyScreenSharingFinishedCommand>(message), server, session, connection);
        return true;
    case NetworkMessageType::SvcVideoFrameEventConfirmationCommand:
        SvcVideoFrameEventConfirmationCommandHandler::handle(
            relayedAs<SvcVideoFrameEventConfirmationCommand>(message), server, session, connection);
        return true;
    case NetworkMessageType::RemoteUserInputEvent:
        RemoteUserInputEventHandler::handle(relayedAs<RemoteUserInputEvent>(message), server, session, connection);
        return true;
    default:
        return false;
    }
}

} // namespace network_message_processor_impl
