// Room memberships: one member's flags, and users added to or removed from public rooms.
#include "AddUserToPublicRoomRequest.h"
#include "AddUserToPublicRoomResponse.h"
#include "AddUserToPublicRoomsRequest.h"
#include "AddUserToPublicRoomsResponse.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "NetworkMessage.h"
#include "RemoveUserFromPublicRoomRequest.h"
#include "RemoveUserFromPublicRoomResponse.h"
#include "RequestHandlerOf.h"
#include "Room.h"
#include "RoomEngine.h"
#include "SetPublicRoomModeratorRequest.h"
#include "SetPublicRoomModeratorResponse.h"
#include "SetRoomArchivedRequest.h"
#include "SetRoomArchivedResponse.h"
#include "SetRoomNotificationsMutedRequest.h"
#include "SetRoomNotificationsMutedResponse.h"
#include "SetRoomPinnedRequest.h"
#include "SetRoomPinnedResponse.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

namespace network_message_processor_impl {

// One flag of a membership, rewritten even when it keeps its value so that the member's
// clients hear of it again. The member is the requester unless the request names another.
template <typename RequestType, typename ResponseType>
class MembershipFlagHandler : public RequestHandlerOf<RequestType, ResponseType> {
    using Base = RequestHandlerOf<RequestType, ResponseType>;

public:
    using Base::Base;

    ResponseType* handle() override
    {
        const qint64 memberId = member();
        const qint64 roomId = this->request().roomId();
        UserToRoomRelationEngine* relations = this->engine()->userToRoomRelationEngine();
        const UserToRoomRelation stored = relations->userToRoomRelation(memberId, roomId);
        if (stored.isNull()) {
            return this->refuse(EngineErrors::userToRoomRelationNotFound(memberId, roomId));
        }
        relations->updateUserToRoomRelation(UserToRoomRelation(memberId, roomId, changed(stored.properties())));
        return this->reply();
    }

protected:
    virtual qint64 member() const { return this->userId(); }
    virtual UserToRoomRelationProperties changed(const UserToRoomRelationProperties& properties) const = 0;
};

class SetRoomArchivedRequestHandler : public MembershipFlagHandler<client_server_protocol::SetRoomArchivedRequest,
                                          client_server_protocol::SetRoomArchivedResponse> {
public:
    using MembershipFlagHandler::MembershipFlagHandler;

protected:
    UserToRoomRelationProperties changed(const UserToRoomRelationProperties& properties) const override
    {
        return properties.withArchived(request().isRoomArchived());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetRoomArchivedRequest)

class SetRoomPinnedRequestHandler : public MembershipFlagHandler<client_server_protocol::SetRoomPinnedRequest,
                                        client_server_protocol::SetRoomPinnedResponse> {
public:
    using MembershipFlagHandler::MembershipFlagHandler;

protected:
    UserToRoomRelationProperties changed(const UserToRoomRelationProperties& properties) const override
    {
        return properties.withPinned(request().isRoomPinned());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetRoomPinnedRequest)

class SetRoomNotificationsMutedRequestHandler
    : public MembershipFlagHandler<client_server_protocol::SetRoomNotificationsMutedRequest,
          client_server_protocol::SetRoomNotificationsMutedResponse> {
public:
    using MembershipFlagHandler::MembershipFlagHandler;

protected:
    UserToRoomRelationProperties changed(const UserToRoomRelationProperties& properties) const override
    {
        return properties.withNotificationsMuted(request().isRoomNotificationsMuted());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetRoomNotificationsMutedRequest)

// The room's type and the moderators left are the permission check's to judge.
class SetPublicRoomModeratorRequestHandler
    : public MembershipFlagHandler<client_server_protocol::SetPublicRoomModeratorRequest,
          client_server_protocol::SetPublicRoomModeratorResponse> {
public:
    using MembershipFlagHandler::MembershipFlagHandler;

protected:
    qint64 member() const override { return request().targetUserId(); }
    UserToRoomRelationProperties changed(const UserToRoomRelationProperties& properties) const override
    {
        return properties.withModerator(request().isModerator());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetPublicRoomModeratorRequest)

// The user, the room and the membership were checked before; an existing membership is left
// as it is by the engine.
class AddUserToPublicRoomRequestHandler : public RequestHandlerOf<client_server_protocol::AddUserToPublicRoomRequest,
                                              client_server_protocol::AddUserToPublicRoomResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        engine()->userToRoomRelationEngine()->createUserToRoomRelation(
            UserToRoomRelation(request().userId(), request().roomId(), UserToRoomRelationProperties()));
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(AddUserToPublicRoomRequest)

// One room a step, in slices of the main thread: a request may name every room of the server.
// The gate checked the user and each room as they were when it came; the slices look again at
// what may have changed meanwhile. A room deleted since is left out of the answer, and a user
// deleted since (with the memberships made so far) ends the request with its refusal. A user
// whose deletion has begun since is refused too, and the memberships this request made go
// again first: she may be kept after all (suspended instead), and not in rooms refused to her.
class AddUserToPublicRoomsRequestHandler : public RequestHandlerOf<client_server_protocol::AddUserToPublicRoomsRequest,
                                               client_server_protocol::AddUserToPublicRoomsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        runInSlices([this] { return m_refusal.isEmpty() ? addToNextRoom() : takeBackNextRoom(); },
            [this] {
                finalize(m_refusal.isEmpty() ? reply(client_server_protocol::ResponseError(), m_addedToRoomIds)
                                             : refuse(m_refusal));
            });
    }

private:
    bool addToNextRoom()
    {
        const QList<qint64>& roomIds = request().roomIds().list();
        if (m_next == roomIds.size()) {
            return false;
        }
        const qint64 userId = request().userId();
        const User user = engine()->userEngine()->userByUserId(userId);
        if (user.isNull()) {
            m_refusal = EngineErrors::userNotFound(userId);
            return false;
        }
        if (user.status() == UserStatus::DeletionInProgress) {
            m_refusal = EngineErrors::userDeletionInProgress();
            return true;
        }
        const qint64 roomId = roomIds.at(m_next++);
        if (engine()->roomEngine()->roomByRoomId(roomId).isNull()) {
            return true;
        }
        UserToRoomRelationEngine* relations = engine()->userToRoomRelationEngine();
        // A second request for the same rooms may have come between the slices.
        if (relations->userToRoomRelation(userId, roomId).isNull()) {
            relations->createUserToRoomRelation(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
            m_madeInRoomIds.append(roomId);
        }
        m_addedToRoomIds.append(roomId);
        return true;
    }

    bool takeBackNextRoom()
    {
        if (m_madeInRoomIds.isEmpty()) {
            return false;
        }
        const qint64 roomId = m_madeInRoomIds.takeLast();
        UserToRoomRelationEngine* relations = engine()->userToRoomRelationEngine();
        // Her deletion may have taken it already.
        if (!relations->userToRoomRelation(request().userId(), roomId).isNull()) {
            relations->deleteUserToRoomRelation(request().userId(), roomId);
        }
        return true;
    }

    qsizetype m_next = 0;
    QList<qint64> m_addedToRoomIds;
    // The memberships this request made, not those it found.
    QList<qint64> m_madeInRoomIds;
    // Set once the user is gone or being deleted; the request then ends refused.
    QString m_refusal;
};
PELGAR_REGISTER_REQUEST_HANDLER(AddUserToPublicRoomsRequest)

class RemoveUserFromPublicRoomRequestHandler
    : public RequestHandlerOf<client_server_protocol::RemoveUserFromPublicRoomRequest,
          client_server_protocol::RemoveUserFromPublicRoomResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        UserToRoomRelationEngine* relations = engine()->userToRoomRelationEngine();
        if (relations->userToRoomRelation(request().userId(), request().roomId()).isNull()) {
            return refuse(QStringLiteral("User already removed from room"));
        }
        relations->deleteUserToRoomRelation(request().userId(), request().roomId());
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(RemoveUserFromPublicRoomRequest)

} // namespace network_message_processor_impl
