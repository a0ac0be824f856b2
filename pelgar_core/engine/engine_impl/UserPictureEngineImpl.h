#pragma once

#include "UserPictureEngine.h"

class EngineEvent;
class Storage;

namespace engine_impl {

class EngineImpl;

// Still to be written: every operation logs that it is not implemented yet, writes nothing,
// emits nothing and gives a null or empty result.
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
};

} // namespace engine_impl
