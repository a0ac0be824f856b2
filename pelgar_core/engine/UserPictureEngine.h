#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QByteArray;
class UserPicture;
class UserPictureProperties;

// User pictures and their thumbnails.
class UserPictureEngine : public QObject {
public:
    explicit UserPictureEngine(QObject* parent);

    virtual void saveUserPicture(const UserPicture& userPicture) = 0;
    virtual void setUserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties)
        = 0;
    virtual void deleteUserPicture(qint64 userId) = 0;
    virtual UserPicture userPictureByUserId(qint64 userId) = 0;
    // The small JPEG thumbnail, or empty bytes, made on the calling thread when not kept.
    virtual QByteArray userThumbnail(qint64 userId) = 0;
    // The same thumbnail made on the engine's own picture workers: done gets it on the engine's
    // thread, at once when it is kept, later when it is made, never once context has gone.
    // Requests for one picture wait for one decoding.
    virtual void userThumbnailLater(qint64 userId, QObject* context, const std::function<void(const QByteArray&)>& done)
        = 0;
    // 20-byte SHA-1 over the (user id, last modified) pairs of those users' pictures.
    virtual QByteArray userPicturesChecksumByUserIds(const QList<qint64>& userIds) = 0;
    // -1 when the user has no picture.
    virtual qint64 userPictureLastModifiedByUserId(qint64 userId) = 0;
    virtual qint64 userPictureCount() = 0;
};
