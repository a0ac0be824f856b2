#pragma once

#include "UserPictureEngine.h"

#include <QByteArray>
#include <QHash>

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

    void saveUserPicture(const UserPicture& userPicture) override;
    void setUserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties) override;
    void deleteUserPicture(qint64 userId) override;
    UserPicture userPictureByUserId(qint64 userId) override;
    QByteArray userThumbnail(qint64 userId) override;
    QByteArray userPicturesChecksumByUserIds(const QList<qint64>& userIds) override;
    qint64 userPictureLastModifiedByUserId(qint64 userId) override;
    qint64 userPictureCount() override;

signals:
    void engineEvent(const EngineEvent& event);

private:
    Storage* m_storage;
    EngineImpl* m_engine;
    // User id -> thumbnail; empty bytes when the user has no usable picture.
    QHash<qint64, QByteArray> m_thumbnailCache;
};

} // namespace engine_impl
