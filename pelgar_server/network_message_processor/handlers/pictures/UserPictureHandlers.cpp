// User pictures: set or removed, and read only when the client's copy is out of date.
#include "Engine.h"
#include "EngineErrors.h"
#include "NetworkMessage.h"
#include "RequestHandlerOf.h"
#include "SetUserPictureRequest.h"
#include "User.h"
#include "UserEngine.h"
#include "UserPicture.h"
#include "UserPictureEngine.h"
#include "UserPictureRequest.h"
#include "UserPictureResponse.h"
#include "UserPicturesChecksumRequest.h"
#include "UserPicturesChecksumResponse.h"
#include "UserSet.h"
#include "UserThumbnailsRequest.h"
#include "UserThumbnailsResponse.h"
#include "UserToRoomRelationEngine.h"

#include <QMap>

namespace network_message_processor_impl {

// Empty data removes the picture. The image is stored as sent: thumbnails are made from it
// when asked for, and an image that does not decode has none.
class SetUserPictureRequestHandler : public RequestHandlerOf<client_server_protocol::SetUserPictureRequest,
                                         client_server_protocol::SetUserPictureResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const qint64 targetUserId = request().userId();
        if (engine()->userEngine()->userByUserId(targetUserId).isNull()) {
            return refuse(EngineErrors::userNotFound(targetUserId));
        }
        UserPictureEngine* pictures = engine()->userPictureEngine();
        if (request().userPictureData().isEmpty()) {
            pictures->deleteUserPicture(targetUserId);
        } else {
            pictures->setUserPicture(targetUserId, request().userPictureData(), request().userPictureProperties());
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetUserPictureRequest)

// Any difference from the client's time counts as a change, also a client ahead of the server.
class UserPictureRequestHandler
    : public RequestHandlerOf<client_server_protocol::UserPictureRequest, client_server_protocol::UserPictureResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        using Status = client_server_protocol::UserPictureResponse::Status;
        const qint64 targetUserId = request().userId();
        UserPictureEngine* pictures = engine()->userPictureEngine();
        const qint64 lastModified = pictures->userPictureLastModifiedByUserId(targetUserId);
        if (lastModified == -1) {
            return reply(Status::StatusNotFound, targetUserId, UserPicture());
        }
        if (lastModified == request().userPictureLastModifiedUtcMillis()) {
            return reply(Status::StatusNotModified, targetUserId, UserPicture());
        }
        return reply(Status::CreatedOrUpdated, targetUserId, pictures->userPictureByUserId(targetUserId));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UserPictureRequest)

class UserPicturesChecksumRequestHandler : public RequestHandlerOf<client_server_protocol::UserPicturesChecksumRequest,
                                               client_server_protocol::UserPicturesChecksumResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        UserPictureEngine* pictures = engine()->userPictureEngine();
        const QByteArray all = pictures->userPicturesChecksumByUserIds(engine()->userEngine()->allUsers().userIds());
        const QByteArray byMutualRooms = pictures->userPicturesChecksumByUserIds(
            engine()->userToRoomRelationEngine()->roommateUserIds(userId()).list());
        return reply(byMutualRooms, all);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UserPicturesChecksumRequest)

// Every id asked for is answered, with empty bytes where there is no thumbnail.
class UserThumbnailsRequestHandler : public RequestHandlerOf<client_server_protocol::UserThumbnailsRequest,
                                         client_server_protocol::UserThumbnailsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        QMap<qint64, QByteArray> thumbnails;
        for (const qint64 targetUserId : request().userIds()) {
            thumbnails.insert(targetUserId, engine()->userPictureEngine()->userThumbnail(targetUserId));
        }
        return reply(thumbnails);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UserThumbnailsRequest)

} // namespace network_message_processor_impl
