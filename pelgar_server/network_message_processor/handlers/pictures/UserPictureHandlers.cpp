// User pictures: set or removed, and read only when the client's copy is out of date.
#include "Engine.h"
#include "EngineErrors.h"
#include "LeftOutRecords.h"
#include "NetworkMessage.h"
#include "RequestHandlerOf.h"
#include "SetUserPictureRequest.h"
#include "User.h"
#include "UserEngine.h"
#include "UserPicture.h"
#include "UserPictureDecoding.h"
#include "UserPictureEngine.h"
#include "UserPictureRequest.h"
#include "UserPictureResponse.h"
#include "UserPicturesChecksumRequest.h"
#include "UserPicturesChecksumResponse.h"
#include "UserSet.h"
#include "UserThumbnailsRequest.h"
#include "UserThumbnailsResponse.h"
#include "UserToRoomRelationEngine.h"
#include "UserValueBounds.h"

#include <QMap>

namespace network_message_processor_impl {

// Empty data removes the picture. The image is stored as sent, once its size and what its
// header tells (format, pixels, JPEG scans) are within bounds: thumbnails are made from it when
// asked for, and an image that does not decode has none.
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
        const QByteArray& imageData = request().userPictureData();
        if (imageData.isEmpty()) {
            pictures->deleteUserPicture(targetUserId);
            return reply();
        }
        if (imageData.size() > user_value_bounds::kMaxUserPictureBytes) {
            return refuse(QStringLiteral("The picture is %1 bytes; at most %2 are accepted.")
                              .arg(imageData.size())
                              .arg(user_value_bounds::kMaxUserPictureBytes));
        }
        const auto check = user_picture_decoding::checkUserPicture(imageData);
        if (check != user_picture_decoding::PictureCheck::Usable) {
            return refuse(user_picture_decoding::refusalText(check, imageData));
        }
        pictures->setUserPicture(targetUserId, imageData, request().userPictureProperties());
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

// Every id asked for is answered, with empty bytes where there is no thumbnail, as far as one
// answer carries them: it ends, in id order, before the first that would take it past its
// bytes, and the client asks again for the rest. Thumbnails not made yet are made by the
// picture engine's workers; the answer goes when the last is there.
class UserThumbnailsRequestHandler : public RequestHandlerOf<client_server_protocol::UserThumbnailsRequest,
                                         client_server_protocol::UserThumbnailsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        const QList<qint64>& userIds = request().userIds().list();
        m_missing = userIds.size();
        if (m_missing == 0) {
            finalize(reply(m_thumbnails));
            return;
        }
        for (const qint64 targetUserId : userIds) {
            engine()->userPictureEngine()->userThumbnailLater(
                targetUserId, this, [this, targetUserId](const QByteArray& thumbnail) {
                    m_thumbnails.insert(targetUserId, thumbnail);
                    if (--m_missing == 0) {
                        finalize(reply(thumbnailsWithinAnswer()));
                    }
                });
        }
    }

private:
    QMap<qint64, QByteArray> thumbnailsWithinAnswer() const
    {
        QMap<qint64, QByteArray> kept;
        qint64 bytes = 0;
        for (auto it = m_thumbnails.cbegin(); it != m_thumbnails.cend(); ++it) {
            bytes += it.value().size() + kAnswerRecordItemBytes;
            if (bytes > kMaxAnswerRecordBytes) {
                break;
            }
            kept.insert(it.key(), it.value());
        }
        return kept;
    }

    QMap<qint64, QByteArray> m_thumbnails;
    qsizetype m_missing = 0;
};
PELGAR_REGISTER_REQUEST_HANDLER(UserThumbnailsRequest)

} // namespace network_message_processor_impl
