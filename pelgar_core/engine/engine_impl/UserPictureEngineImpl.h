#pragma once

#include "UserPictureEngine.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <memory>

class QThreadPool;

class EngineEvent;
class Storage;

namespace engine_impl {

class EngineImpl;

// User pictures over their table, with the 64x64 JPEG thumbnails made on first request
// and kept until this engine changes or deletes the picture.
class UserPictureEngineImpl : public UserPictureEngine {
    Q_OBJECT

public:
    UserPictureEngineImpl(Storage* storage, EngineImpl* engine);
    ~UserPictureEngineImpl() override;

    void saveUserPicture(const UserPicture& userPicture) override;
    void setUserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties) override;
    void deleteUserPicture(qint64 userId) override;
    UserPicture userPictureByUserId(qint64 userId) override;
    QByteArray userThumbnail(qint64 userId) override;
    void userThumbnailLater(
        qint64 userId, QObject* context, const std::function<void(const QByteArray&)>& done) override;
    QByteArray userPicturesChecksumByUserIds(const QList<qint64>& userIds) override;
    qint64 userPictureLastModifiedByUserId(qint64 userId) override;
    qint64 userPictureCount() override;

signals:
    void engineEvent(const EngineEvent& event);

private:
    struct PendingThumbnail;

    // Forgets the thumbnail of a picture that changes; one being made for the old picture is
    // still given to those who asked for it, and not kept.
    void forgetThumbnail(qint64 userId);
    // Hands waiting pictures to the workers while one is free.
    void startThumbnails();
    void finishThumbnail(qint64 userId, const std::shared_ptr<PendingThumbnail>& pending, const QByteArray& thumbnail);

    Storage* m_storage;
    EngineImpl* m_engine;
    // User id -> thumbnail; empty bytes when the user has no usable picture.
    QHash<qint64, QByteArray> m_thumbnailCache;
    // Thumbnails asked for and not made yet, by user id; the queue holds those not started,
    // in the order asked. A picture is read from the storage only when its turn comes, so
    // the memory of a long queue is its ids.
    QHash<qint64, std::shared_ptr<PendingThumbnail>> m_pendingThumbnails;
    QList<qint64> m_thumbnailQueue;
    int m_runningThumbnails = 0;
    std::unique_ptr<QThreadPool> m_pictureWorkers;
};

} // namespace engine_impl
