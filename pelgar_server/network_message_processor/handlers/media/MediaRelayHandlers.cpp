// Requests that relay live media: camera video (plain and scalable) to the sessions that watch
// it, screen frames to the room, a key-frame request to the screen's publisher, and the grants
// of remote control over a shared screen.
#include "Engine.h"
#include "EngineErrors.h"
#include "KeyFrameForScreenSharingRequiredEvent.h"
#include "KeyFrameForScreenSharingRequiredRequest.h"
#include "KeyFrameForScreenSharingRequiredResponse.h"
#include "LogRateLimiter.h"
#include "OutgoingNetworkMessage.h"
#include "PelgarServer.h"
#include "PermissionChecker.h"
#include "ReadRoomContentPermissionWatcher.h"
#include "RemoteControlAccessKeeper.h"
#include "RequestHandlerOf.h"
#include "ScreenVideoFrameEvent.h"
#include "SendScreenVideoFrameRequest.h"
#include "SendScreenVideoFrameResponse.h"
#include "ServerErrorEvent.h"
#include "SetRemoteControlEnabledRequest.h"
#include "SetRemoteControlEnabledResponse.h"
#include "SvcVideoFrameEvent.h"
#include "SvcVideoQualityManager.h"
#include "TcpConnection.h"
#include "TcpConnectionFinder.h"
#include "TcpConnectionPool.h"
#include "TransmitSvcVideoFrameRequest.h"
#include "TransmitSvcVideoFrameResponse.h"
#include "TransmitVideoFrameRequest.h"
#include "TransmitVideoFrameResponse.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "VideoFrameEvent.h"

#include <QDateTime>
#include <QDebug>

namespace network_message_processor_impl {

using namespace client_server_protocol;

namespace {

// The sessions that watch camera video in a room the sender streams to; the sender itself only
// with its video echo on. Read from session state alone.
QList<UserSession*> cameraVideoReceivers(PelgarServer* server, const UserSession* sender)
{
    // The session hands out a copy of its summary: the rooms are kept by value.
    const FlatSet<qint64> rooms = sender->userIntercomSummary().roomIdsToStreamCameraTo();
    QList<UserSession*> receivers;
    if (rooms.isEmpty()) {
        return receivers;
    }
    const bool isEchoEnabled = sender->userSessionSettings().isVideoEchoEnabled();
    for (UserSession* candidate : server->userSessionPool()->userSessionsByRoomIds(rooms.list())) {
        if ((candidate != sender || isEchoEnabled)
            && candidate->userIntercomSummary().roomIdsToReceiveCameraFrom().intersects(rooms)) {
            receivers.append(candidate);
        }
    }
    return receivers;
}

// Every connection of the session, handshake or not.
TcpConnectionList connectionsOf(PelgarServer* server, const UserSession* session)
{
    return server->tcpConnectionPool()->connectionsByUserSessionId(session->userSessionId());
}

// The room's connections, the sender's own only with its screen-sharing echo on.
TcpConnectionList screenAudience(PelgarServer* server, const UserSession* sender, qint64 roomId)
{
    TcpConnectionList connections = TcpConnectionFinder(server).byRoomId(roomId);
    if (!sender->userSessionSettings().isScreenSharingEchoEnabled()) {
        connections.removeAllByUserSessionId(sender->userSessionId());
    }
    return connections;
}

// Why a frame is not relayed when its event, as relayed, would not fit a frame (which would
// reach nobody as that event); empty when it fits.
QString unrelayableFrameText(const NetworkMessage& event, qint64 payloadBytes)
{
    if (payloadBytes <= OutgoingNetworkMessage::kMaxFrameDataLength) {
        return QString();
    }
    const QString text = QStringLiteral("The frame was not relayed: its %1 of %2 bytes would be larger than the %3 "
                                        "bytes a frame carries.")
                             .arg(event.type().name())
                             .arg(payloadBytes)
                             .arg(OutgoingNetworkMessage::kMaxFrameDataLength);
    // Any sender can provoke it, with every frame.
    static LogRateLimiter log;
    log.passLine(QtWarningMsg, [text](QDebug& line) { line.noquote() << text; });
    return text;
}

// Camera video frames are small, tens of kilobytes: their event is written out to be measured.
QString unrelayableFrameText(const NetworkMessage& event)
{
    return unrelayableFrameText(event, event.toByteArray(false).size());
}

// A refusal for a request whose answer carries no error: told to the sending connection.
void tellUnrelayable(const RequestHandler& handler, const QString& text)
{
    if (TcpConnection* connection = handler.tcpConnection()) {
        connection->sendToClient(ServerErrorEvent(text));
    }
}

} // namespace

// Each receiver gets the layers its own quality manager allows, or nothing while too many of
// its frames await confirmation.
class TransmitSvcVideoFrameRequestHandler
    : public RequestHandlerOf<TransmitSvcVideoFrameRequest, TransmitSvcVideoFrameResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        if (UserSession* sender = userSession()) {
            // Every layer, as a receiver that takes them all gets it.
            const QString refusal
                = unrelayableFrameText(SvcVideoFrameEvent(0, sender->userId(), request().svcVideoFrame()));
            if (!refusal.isEmpty()) {
                tellUnrelayable(*this, refusal);
                return nullptr;
            }
            for (UserSession* receiver : cameraVideoReceivers(server(), sender)) {
                SvcVideoFrameEvent event;
                receiver->svcVideoQualityManager()->onSvcVideoFrameTransmitted(
                    sender, request().svcVideoFrame(), &event);
                if (!event.isNull()) {
                    connectionsOf(server(), receiver).sendSharedToEach(OutgoingNetworkMessage::make(std::move(event)));
                }
            }
        }
        return reply(QDateTime::currentMSecsSinceEpoch());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(TransmitSvcVideoFrameRequest)

// One event serves every receiver: it is framed once.
class TransmitVideoFrameRequestHandler
    : public RequestHandlerOf<TransmitVideoFrameRequest, TransmitVideoFrameResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        if (const UserSession* sender = userSession()) {
            const VideoFrameEvent relayed(sender->userId(), request().videoFrame());
            const QString refusal = unrelayableFrameText(relayed);
            if (!refusal.isEmpty()) {
                tellUnrelayable(*this, refusal);
                return nullptr;
            }
            const QList<UserSession*> receivers = cameraVideoReceivers(server(), sender);
            if (!receivers.isEmpty()) {
                const SharedOutgoingNetworkMessage event = OutgoingNetworkMessage::make(relayed);
                for (const UserSession* receiver : receivers) {
                    connectionsOf(server(), receiver).sendSharedToEach(event);
                }
            }
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(TransmitVideoFrameRequest)

class SendScreenVideoFrameRequestHandler
    : public RequestHandlerOf<SendScreenVideoFrameRequest, SendScreenVideoFrameResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        if (const UserSession* sender = userSession()) {
            // Measured without copying the frame, which may be megabytes: the event's items
            // around no data, and the data.
            const QByteArray data = request().screenVideoFrameData();
            const ScreenVideoFrameEvent withoutData(request().roomId(), sender->userId(), {});
            const QString refusal
                = unrelayableFrameText(withoutData, withoutData.toByteArray(false).size() + data.size());
            if (!refusal.isEmpty()) {
                return refuse(refusal);
            }
            screenAudience(server(), sender, request().roomId())
                .sendSharedToClient(
                    OutgoingNetworkMessage::make(ScreenVideoFrameEvent(request().roomId(), sender->userId(), data)));
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SendScreenVideoFrameRequest)

// To every session of the publisher; the asking session need not be alive. Only one who reads
// the room asks, and only of a member of it: the request answers its refusal itself, as its
// clients wait for the answer.
class KeyFrameForScreenSharingRequiredRequestHandler
    : public RequestHandlerOf<KeyFrameForScreenSharingRequiredRequest, KeyFrameForScreenSharingRequiredResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const Permission permission = askerAndPublisherPermission();
        if (!permission.isGranted()) {
            logPermissionDenial(request().type(), userId(), engine(), permission.reasonText());
            return refuse(permission.toString());
        }
        TcpConnectionFinder(server())
            .byUserId(request().screenPublisherUserId())
            .sendToClient(KeyFrameForScreenSharingRequiredEvent(request().roomId()));
        return reply();
    }

private:
    Permission askerAndPublisherPermission() const
    {
        const qint64 roomId = request().roomId();
        const Permission asker = ReadRoomContentPermissionWatcher(roomId, userId(), engine(), nullptr).permission();
        if (!asker.isGranted()) {
            return asker;
        }
        const qint64 publisherUserId = request().screenPublisherUserId();
        if (engine()->userToRoomRelationEngine()->userToRoomRelation(publisherUserId, roomId).isNull()) {
            return Permission::denied(EngineErrors::userToRoomRelationNotFound(publisherUserId, roomId));
        }
        return Permission::granted();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(KeyFrameForScreenSharingRequiredRequest)

// The sending session's keeper stores the grants and tells the users concerned.
class SetRemoteControlEnabledRequestHandler
    : public RequestHandlerOf<SetRemoteControlEnabledRequest, SetRemoteControlEnabledResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        if (UserSession* session = userSession()) {
            session->remoteControlAccessKeeper()->setRemoteControlEnabled(
                request().roomId(), request().enabledUserIds());
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetRemoteControlEnabledRequest)

} // namespace network_message_processor_impl
