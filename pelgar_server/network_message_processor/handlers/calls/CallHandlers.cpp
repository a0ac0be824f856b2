// One-to-one calls signalled through the call manager, the push credentials of a mobile
// session, and nudges to chosen members of a room.
#include "AcceptCallRequest.h"
#include "AcceptCallResponse.h"
#include "CallManager.h"
#include "EndCallRequest.h"
#include "EndCallResponse.h"
#include "Engine.h"
#include "NudgeEvent.h"
#include "PelgarServer.h"
#include "PushNotificationTexts.h"
#include "RequestHandlerOf.h"
#include "SendNudgeRequest.h"
#include "SendNudgeResponse.h"
#include "SetPushNotificationEncryptionKeyRequest.h"
#include "SetVoIPDeviceTokenRequest.h"
#include "StartCallRequest.h"
#include "StartCallResponse.h"
#include "TcpConnectionFinder.h"
#include "UserSession.h"
#include "UserToRoomRelationEngine.h"
#include "UserValueBounds.h"

#include <algorithm>

namespace network_message_processor_impl {

using namespace client_server_protocol;

// Works through three refusals in a fixed order: an id past its bound, a missing session, and a
// manager that could not start the call. Each one returns at once, so startCall() is only reached
// with an id within bounds and an existing session, which it takes as the calling side.
class StartCallRequestHandler : public RequestHandlerOf<StartCallRequest, StartCallResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const QString pastBound = user_value_bounds::bytesRefusal(
            QStringLiteral("Call id"), request().callId(), user_value_bounds::kMaxCallIdBytes);
        // An empty text means the id is within its bound; otherwise the text itself is what the
        // client is refused with.
        if (!pastBound.isEmpty()) {
            return refuse(pastBound);
        }
        UserSession* session = userSession();
        if (session == nullptr) {
            return refuse(QStringLiteral("Session not found"));
        }
        // The client gets this one text whenever the manager returns false; the manager's result
        // carries no further reason.
        if (!server()->callManager()->startCall(
                session, request().callId(), request().roomId(), request().calleeUserId())) {
            return refuse(QStringLiteral("No network connection to the callee"));
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(StartCallRequest)

// Only a session of the callee can accept; to anyone else the call does not exist.
class AcceptCallRequestHandler : public RequestHandlerOf<AcceptCallRequest, AcceptCallResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    // A refusal is given only when there is a session and the manager returns false for it.
    // Without a session the manager is not asked and the plain reply goes out.
    Response* handle() override
    {
        UserSession* session = userSession();
        // The null test has to stay on the left: && stops there, so acceptCall() is never handed a
        // null session.
        if (session != nullptr && !server()->callManager()->acceptCall(session, request().callId())) {
            return refuse(QStringLiteral("Network connection to the caller was lost"));
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(AcceptCallRequest)

// Only the parties can end a call; an unknown call is only logged by the manager.
class EndCallRequestHandler : public RequestHandlerOf<EndCallRequest, EndCallResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        // Nothing from endCall() reaches the client: the reply is the same with or without a
        // session.
        if (UserSession* session = userSession()) {
            server()->callManager()->endCall(session, request().callId());
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(EndCallRequest)

class SetVoIPDeviceTokenRequestHandler
    : public RequestHandlerOf<SetVoIPDeviceTokenRequest, SetVoIPDeviceTokenResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const QString pastBound = user_value_bounds::textRefusal(
            QStringLiteral("VoIP device token"), request().voIPDeviceToken(), user_value_bounds::kMaxDeviceTokenLength);
        // Checked before the session is touched, so a refused token leaves the one stored earlier
        // in place.
        if (!pastBound.isEmpty()) {
            return refuse(pastBound);
        }
        // The token lives in the session; without one it is dropped and the request is still
        // answered.
        if (UserSession* session = userSession()) {
            session->setVoIpDeviceToken(request().voIPDeviceToken());
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetVoIPDeviceTokenRequest)

class SetPushNotificationEncryptionKeyRequestHandler
    : public RequestHandlerOf<SetPushNotificationEncryptionKeyRequest, SetPushNotificationEncryptionKeyResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const QString pastBound = user_value_bounds::bytesRefusal(QStringLiteral("Push notification encryption key"),
            request().encryptionKey(), user_value_bounds::kMaxPushNotificationEncryptionKeyBytes);
        // As with the device token, a key past its bound changes nothing in the session, but here
        // the limit is on bytes instead of text.
        if (!pastBound.isEmpty()) {
            return refuse(pastBound);
        }
        if (UserSession* session = userSession()) {
            session->setPushNotificationEncryptionKey(request().encryptionKey());
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetPushNotificationEncryptionKeyRequest)

// Recipients outside the room get nothing; the sender is not left out when named. Connections
// and mobile devices are reached independently of each other.
class SendNudgeRequestHandler : public RequestHandlerOf<SendNudgeRequest, SendNudgeResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const qint64 roomId = request().roomId();
        // The binary search below relies on this list being in ascending order; an unsorted list
        // would make it miss members.
        const QList<qint64> members = engine()->userToRoomRelationEngine()->userIdsByRoomId(roomId);
        const TcpConnectionFinder finder(server());
        const NudgeEvent nudge(roomId, userId());
        for (const qint64 recipient : request().userIds()) {
            // With members 3, 7 and 9 and a request naming 7 and 8, the event goes to the
            // connections of 7 alone; 8 is skipped without an error.
            if (std::binary_search(members.cbegin(), members.cend(), recipient)) {
                finder.byUserId(recipient).sendToClient(nudge);
            }
        }
        // Called once for the whole request and outside the loop, so a recipient with no open
        // connection is still passed on.
        sendNudgePushNotifications(server(), roomId, userId(), request().userIds());
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SendNudgeRequest)

} // namespace network_message_processor_impl
