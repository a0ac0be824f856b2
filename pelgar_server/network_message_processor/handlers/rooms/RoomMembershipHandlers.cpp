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
#include "SetPublicRoomModeratorRequest.h"
#include "SetPublicRoomModeratorResponse.h"
#include "SetRoomArchivedRequest.h"
#include "SetRoomArchivedResponse.h"
#include "SetRoomNotificationsMutedRequest.h"
#include "SetRoomNotificationsMutedResponse.h"
#include "SetRoomPinnedRequest.h"
#include "SetRoomPinnedResponse.h"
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

class AddUserToPublicRoomsRequestHandler : public RequestHandlerOf<client_server_protocol::AddUserToPublicRoomsRequest,
                                               client_server_protocol::AddUserToPublicRoomsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        QList<qint64> addedToRoomIds;
        for (const qint64 roomId : request().roomIds()) {
            engine()->userToRoomRelationEngine()->createUserToRoomRelation(
                UserToRoomRelation(request().userId(), roomId, UserToRoomRelationProperties()));
            addedToRoomIds.append(roomId);
        }
        return reply(client_server_protocol::ResponseError(), addedToRoomIds);
    }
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
