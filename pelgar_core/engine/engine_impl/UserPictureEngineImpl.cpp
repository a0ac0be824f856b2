#include "UserPictureEngineImpl.h"

#include "EngineErrors.h"
#include "EngineImpl.h"
#include "Storage.h"
#include "User.h"
#include "UserDao.h"
#include "UserEngine.h"
#include "UserPicture.h"
#include "UserPictureChangedEngineEvent.h"
#include "UserPictureDao.h"
#include "UserPictureDeletedEngineEvent.h"
#include "UserPictureProperties.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QImage>

namespace engine_impl {

namespace {

constexpr int kUserThumbnailSize = 64;

// Empty bytes when the image cannot be decoded.
QByteArray userThumbnailFromImageData(const QByteArray& imageData)
{
    const QImage image = QImage::fromData(imageData);
    if (image.isNull()) {
        return QByteArray();
    }
    const QImage thumbnail
        = image.scaled(kUserThumbnailSize, kUserThumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!thumbnail.save(&buffer, "JPEG", -1)) {
        qCritical() << "Cannot encode a user thumbnail as JPEG";
        return QByteArray();
    }
    return bytes;
}

} // namespace

UserPictureEngineImpl::UserPictureEngineImpl(Storage* storage, EngineImpl* engine)
    : UserPictureEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

void UserPictureEngineImpl::saveUserPicture(const UserPicture& userPicture)
{
    m_thumbnailCache.remove(userPicture.userId());
    if (m_storage->userDao()->selectUserByUserId(userPicture.userId()).isNull()) {
        qCritical().noquote() << EngineErrors::userNotFound(userPicture.userId());
        return;
    }
    m_storage->userPictureDao()->insertOrReplaceUserPicture(userPicture);
    emit engineEvent(UserPictureChangedEngineEvent(userPicture.userId()));
}

void UserPictureEngineImpl::setUserPicture(
    qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties)
{
    m_thumbnailCache.remove(userId);
    if (m_storage->userDao()->selectUserByUserId(userId).isNull()) {
        qCritical().noquote() << EngineErrors::userNotFound(userId);
        return;
    }
    const UserPicture stored = m_storage->userPictureDao()->selectUserPictureByUserId(userId);
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    const qint64 createdUtcMillis = stored.isNull() ? nowUtcMillis : stored.createdUtcMillis();
    saveUserPicture(UserPicture(userId, imageData, properties, createdUtcMillis, nowUtcMillis));
}

void UserPictureEngineImpl::deleteUserPicture(qint64 userId)
{
    m_thumbnailCache.remove(userId);
    m_storage->userPictureDao()->deleteUserPictureByUserId(userId);
    emit engineEvent(UserPictureDeletedEngineEvent(userId));
}

UserPicture UserPictureEngineImpl::userPictureByUserId(qint64 userId)
{
    return m_storage->userPictureDao()->selectUserPictureByUserId(userId);
}

QByteArray UserPictureEngineImpl::userThumbnail(qint64 userId)
{
    const auto cached = m_thumbnailCache.constFind(userId);
    if (cached != m_thumbnailCache.constEnd()) {
        return cached.value();
    }
    if (m_engine->userEngine()->userByUserId(userId).isNull()) {
        return QByteArray();
    }
    const UserPicture userPicture = userPictureByUserId(userId);
    const QByteArray thumbnail
        = userPicture.isNull() ? QByteArray() : userThumbnailFromImageData(userPicture.imageData());
    m_thumbnailCache.insert(userId, thumbnail);
    return thumbnail;
}

QByteArray UserPictureEngineImpl::userPicturesChecksumByUserIds(const QList<qint64>& userIds)
{
    return m_storage->userPictureDao()->selectUserPicturesChecksumByUserIds(userIds);
}

qint64 UserPictureEngineImpl::userPictureLastModifiedByUserId(qint64 userId)
{
    return m_storage->userPictureDao()->selectUserPictureLastModifiedByUserId(userId);
}

qint64 UserPictureEngineImpl::userPictureCount()
{
    return m_storage->userPictureDao()->selectUserPictureCount();
}

} // namespace engine_impl
