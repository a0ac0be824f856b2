// Rooms: creation, cloning, renaming, deletion, the three room-wide membership settings and the
// look-up of rooms by id.
#include "ClonePublicRoomRequest.h"
#include "ClonePublicRoomResponse.h"
#include "CreatePrivateRoomRequest.h"
#include "CreatePrivateRoomResponse.h"
#include "CreatePublicRoomRequest.h"
#include "CreatePublicRoomResponse.h"
#include "DeleteRoomRequest.h"
#include "DeleteRoomResponse.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "EngineResult.h"
#include "LeftOutRecords.h"
#include "LogRateLimiter.h"
#include "NetworkMessage.h"
#include "RenamePublicRoomRequest.h"
#include "RenamePublicRoomResponse.h"
#include "RequestHandlerOf.h"
#include "Room.h"
#include "RoomEngine.h"
#include "RoomSet.h"
#include "RoomsByRoomIdsRequest.h"
#include "RoomsByRoomIdsResponse.h"
#include "SetAutoAddNewUsersToRoomRequest.h"
#include "SetAutoAddNewUsersToRoomResponse.h"
#include "SetCanUsersSelfAddToRoomRequest.h"
#include "SetCanUsersSelfAddToRoomResponse.h"
#include "SetCanUsersSelfRemoveFromRoomRequest.h"
#include "SetCanUsersSelfRemoveFromRoomResponse.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"
#include "UserValueBounds.h"
#include "handlers/messages/RoomSlices.h"
#include "handlers/rooms/RoomRecords.h"

#include <QDateTime>
#include <QDebug>

#include <optional>
#include <utility>

namespace network_message_processor_impl {

namespace room_handlers {

const QString& cannotCreateRoomText()
{
    static const QString text = QStringLiteral("Cannot create room in database.");
    return text;
}

// Empty when the name fits.
QString roomNameRefusal(const QString& roomName)
{
    return user_value_bounds::textRefusal(
        QStringLiteral("Room name"), roomName, user_value_bounds::kMaxShortTextLength);
}

} // namespace room_handlers

using namespace room_handlers;

class CreatePublicRoomRequestHandler : public RequestHandlerOf<client_server_protocol::CreatePublicRoomRequest,
                                           client_server_protocol::CreatePublicRoomResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const QString roomName = request().roomName().trimmed();
        if (roomName.isEmpty()) {
            return refuse(QStringLiteral("Room name is empty."));
        }
        if (const QString pastBound = roomNameRefusal(roomName); !pastBound.isEmpty()) {
            return refuse(pastBound);
        }
        RoomEngine* rooms = engine()->roomEngine();
        const qint64 roomId = rooms->nextRoomId();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The creator is the room's first member and its moderator.
        rooms->createRoom(Room(roomId, RoomType::Public, roomName, RoomProperties(), now, now),
            UserToRoomRelationSet(
                { UserToRoomRelation(userId(), roomId, UserToRoomRelationProperties().withModerator(true)) }));
        if (rooms->roomByRoomId(roomId).isNull()) {
            return refuse(cannotCreateRoomText());
        }
        return reply(roomId);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(CreatePublicRoomRequest)

// The private room of the requester and another user: made when there is none, and brought back
// with fresh settings when the requester had archived it.
class CreatePrivateRoomRequestHandler : public RequestHandlerOf<client_server_protocol::CreatePrivateRoomRequest,
                                            client_server_protocol::CreatePrivateRoomResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        RoomEngine* rooms = engine()->roomEngine();
        const qint64 otherUserId = request().userId();
        const Room existing = rooms->privateRoomOfUsers(userId(), otherUserId);
        if (existing.isNull()) {
            // The engine turns down what the permission check should have: no room is no success.
            const EngineResult result = rooms->createPrivateRoom(userId(), otherUserId);
            if (!result.isDone()) {
                return refuse(result.refusalReason());
            }
            const Room created = rooms->privateRoomOfUsers(userId(), otherUserId);
            if (created.isNull()) {
                return refuse(cannotCreateRoomText());
            }
            return reply(created.roomId());
        }
        UserToRoomRelationEngine* relations = engine()->userToRoomRelationEngine();
        const UserToRoomRelation membership = relations->userToRoomRelation(userId(), existing.roomId());
        if (membership.isNull()) {
            return refuse(EngineErrors::userToRoomRelationNotFound(userId(), existing.roomId()));
        }
        if (!membership.properties().isArchived()) {
            return refuse(QStringLiteral("UserToRoomRelationState::Abandoned expected"));
        }
        relations->updateUserToRoomRelation(
            UserToRoomRelation(userId(), existing.roomId(), UserToRoomRelationProperties()));
        return reply(existing.roomId());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(CreatePrivateRoomRequest)

// Deletes a room and answers once it is gone: its messages go a step at a time, clients being
// served between the slices, and the room with its memberships last. The same request sent again
// meanwhile takes part in the work and is answered alike.
class DeleteRoomRequestHandler
    : public RequestHandlerOf<client_server_protocol::DeleteRoomRequest, client_server_protocol::DeleteRoomResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        const qint64 roomId = request().roomId();
        if (engine()->roomEngine()->roomByRoomId(roomId).isNull()) {
            finalize(refuse(EngineErrors::roomNotFound(roomId)));
            return;
        }
        deleteRoomInSlices(
            this, roomId, [this](const std::function<void()>& step) { runAnsweringStorageFailure(step); },
            [this, roomId] {
                qDebug().noquote() << QStringLiteral("Room Deleted, room ID: '%1', user '%2'")
                                          .arg(QString::number(roomId),
                                              engine()->userEngine()->userByUserId(userId()).userName());
                finalize(reply());
            });
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(DeleteRoomRequest)

// A change of one stored room, stamped now; a missing room is refused with the engine's text.
template <typename RequestType, typename ResponseType>
class RoomChangeHandler : public RequestHandlerOf<RequestType, ResponseType> {
    using Base = RequestHandlerOf<RequestType, ResponseType>;

public:
    using Base::Base;

    ResponseType* handle() override
    {
        const qint64 roomId = this->request().roomId();
        const Room stored = this->engine()->roomEngine()->roomByRoomId(roomId);
        if (stored.isNull()) {
            return missing(EngineErrors::roomNotFound(roomId));
        }
        if (const QString refusal = refusalOf(); !refusal.isEmpty()) {
            return this->refuse(refusal);
        }
        const Room changed = change(stored);
        if (!isWorthWriting(stored, changed)) {
            return this->reply();
        }
        this->engine()->roomEngine()->updateRoom(
            changed.withLastModifiedUtcMillis(QDateTime::currentMSecsSinceEpoch()));
        return this->reply();
    }

protected:
    virtual Room change(const Room& room) const = 0;
    // Empty when the request's value may be stored.
    virtual QString refusalOf() const { return QString(); }
    virtual ResponseType* missing(const QString& text) const { return this->refuse(text); }
    virtual bool isWorthWriting(const Room& /*stored*/, const Room& /*changed*/) const { return true; }
};

class RenamePublicRoomRequestHandler : public RoomChangeHandler<client_server_protocol::RenamePublicRoomRequest,
                                           client_server_protocol::RenamePublicRoomResponse> {
public:
    using RoomChangeHandler::RoomChangeHandler;

protected:
    // The name as sent: clients may clear it.
    Room change(const Room& room) const override { return room.withRoomName(request().roomName()); }
    QString refusalOf() const override { return roomNameRefusal(request().roomName()); }
};
PELGAR_REGISTER_REQUEST_HANDLER(RenamePublicRoomRequest)

// One room-wide setting; a value the room has already is not written again.
template <typename RequestType, typename ResponseType>
class RoomSettingHandler : public RoomChangeHandler<RequestType, ResponseType> {
    using Base = RoomChangeHandler<RequestType, ResponseType>;

public:
    using Base::Base;

protected:
    Room change(const Room& room) const override { return room.withProperties(changed(room.properties())); }
    virtual RoomProperties changed(const RoomProperties& properties) const = 0;
    ResponseType* missing(const QString& text) const override
    {
        REDUV_LIMITED_CRITICAL().noquote() << text;
        return this->refuse(text);
    }
    bool isWorthWriting(const Room& stored, const Room& changed) const override
    {
        return stored.properties().toByteArray() != changed.properties().toByteArray();
    }
};

class SetAutoAddNewUsersToRoomRequestHandler
    : public RoomSettingHandler<client_server_protocol::SetAutoAddNewUsersToRoomRequest,
          client_server_protocol::SetAutoAddNewUsersToRoomResponse> {
public:
    using RoomSettingHandler::RoomSettingHandler;

protected:
    // Only the setting: users already there are not added by it.
    RoomProperties changed(const RoomProperties& properties) const override
    {
        return properties.withAutoAddNewUsersToThisRoom(request().autoAddNewUsersToRoom());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetAutoAddNewUsersToRoomRequest)

class SetCanUsersSelfAddToRoomRequestHandler
    : public RoomSettingHandler<client_server_protocol::SetCanUsersSelfAddToRoomRequest,
          client_server_protocol::SetCanUsersSelfAddToRoomResponse> {
public:
    using RoomSettingHandler::RoomSettingHandler;

protected:
    RoomProperties changed(const RoomProperties& properties) const override
    {
        return properties.withCanUserSelfAddToThisRoom(request().canUsersSelfAddToRoom());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetCanUsersSelfAddToRoomRequest)

class SetCanUsersSelfRemoveFromRoomRequestHandler
    : public RoomSettingHandler<client_server_protocol::SetCanUsersSelfRemoveFromRoomRequest,
          client_server_protocol::SetCanUsersSelfRemoveFromRoomResponse> {
public:
    using RoomSettingHandler::RoomSettingHandler;

protected:
    RoomProperties changed(const RoomProperties& properties) const override
    {
        return properties.withCanUserSelfRemoveFromThisRoom(request().canUsersSelfRemoveFromRoom());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetCanUsersSelfRemoveFromRoomRequest)

// A new public room with the source's members and their flags, and its own default settings.
class ClonePublicRoomRequestHandler : public RequestHandlerOf<client_server_protocol::ClonePublicRoomRequest,
                                          client_server_protocol::ClonePublicRoomResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        if (const QString pastBound = roomNameRefusal(request().clonedRoomName()); !pastBound.isEmpty()) {
            return refuse(pastBound);
        }
        RoomEngine* rooms = engine()->roomEngine();
        const qint64 sourceRoomId = request().roomIdToBeCloned();
        if (rooms->roomByRoomId(sourceRoomId).isNull()) {
            return refuse(EngineErrors::roomNotFound(sourceRoomId));
        }
        const qint64 roomId = rooms->nextRoomId();
        UserToRoomRelationSet memberships;
        for (const UserToRoomRelation& source :
            engine()->userToRoomRelationEngine()->userToRoomRelationsByRoomId(sourceRoomId)) {
            // A member whose deletion has begun joins no new room.
            if (engine()->userEngine()->userByUserId(source.userId()).status() == UserStatus::DeletionInProgress) {
                continue;
            }
            UserToRoomRelationProperties properties = source.properties();
            if (source.userId() == userId()) {
                properties = properties.withModerator(true);
            }
            memberships.insert(UserToRoomRelation(source.userId(), roomId, properties));
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A source without members gives the engine nothing to make a room of.
        const EngineResult result = rooms->createRoom(
            Room(roomId, RoomType::Public, request().clonedRoomName(), RoomProperties(), now, now), memberships);
        if (!result.isDone()) {
            return refuse(result.refusalReason());
        }
        return reply(roomId);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(ClonePublicRoomRequest)

// The asked-for rooms the requester belongs to, with all their memberships; administrators
// see no more than anybody else. A room's memberships count with it against the bytes one
// answer carries, which ends before the first room that would take it past them: the client
// asks again for the rooms it misses. A room that passes them only with its memberships (some
// tens of thousands of members) is held back while others are asked for, and then goes in an
// answer of its own, whose frame counts compressed for a client that takes it so.
// A room's record with its memberships is kept for all its members (RoomRecords), and a native
// client's answer shares its bytes after the request id with every member asking for the same:
// the members of a large room who all ask after a change cost the main thread a lookup each, and
// their connections' threads a copy.
class RoomsByRoomIdsRequestHandler : public RequestHandlerOf<client_server_protocol::RoomsByRoomIdsRequest,
                                         client_server_protocol::RoomsByRoomIdsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        RoomRecords* records = RoomRecords::instance(engine());
        const RoomSet readable
            = engine()
                  ->roomEngine()
                  ->roomsByRoomIds(request().roomIds().list())
                  .filteredByRoomIds(engine()->userToRoomRelationEngine()->roomIdsByUserId(userId()));
        LeftOutRecords leftOut(QStringLiteral("RoomsByRoomIdsResponse"), QStringLiteral("room"));
        QList<RoomRecords::Record> answered;
        std::optional<RoomRecords::Record> heldBack;
        qint64 bytes = 0;
        for (const Room& room : readable) {
            const RoomRecords::Record record = records->record(room);
            // Stored before room names were bounded: no answer carries it.
            if (record.roomBytes > kMaxAnswerRecordBytes) {
                leftOut.add(room.roomId(), record.roomBytes);
                continue;
            }
            if (record.bytes > kMaxAnswerRecordBytes) {
                if (!heldBack) {
                    heldBack = record;
                }
                continue;
            }
            bytes += record.bytes;
            if (bytes > kMaxAnswerRecordBytes) {
                break;
            }
            answered.append(record);
        }
        leftOut.log(kMaxAnswerRecordBytes);
        if (answered.isEmpty() && heldBack) {
            answered.append(*heldBack);
        }
        // A web call reads the records as they are; nothing is sent in frames for it.
        if (connectionId().isEmpty() || answered.isEmpty()) {
            QList<Room> rooms;
            QList<UserToRoomRelation> memberships;
            for (const RoomRecords::Record& record : answered) {
                rooms.append(record.room);
                memberships.append(record.memberships);
            }
            finalize(new client_server_protocol::RoomsByRoomIdsResponse(
                request().requestId(), RoomSet(rooms), UserToRoomRelationSet(memberships)));
            return;
        }
        records->whenAnswerReady(answered, this, [this](const SharedRoomsAnswer& shared) {
            auto* response = new client_server_protocol::RoomsByRoomIdsResponse(
                request().requestId(), shared.rooms, shared.relations);
            if (shared.tail != nullptr) {
                response->setSharedBodyTail(roomsAnswerHead(request().requestId()), shared.tail);
            }
            finalize(response);
        });
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(RoomsByRoomIdsRequest)

} // namespace network_message_processor_impl
