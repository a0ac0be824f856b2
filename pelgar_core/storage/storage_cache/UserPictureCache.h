/*
 * Declares a pass-through UserPictureDao that stands in front of another one, so callers use the
 * same interface whether or not pictures are cached.
 */
#pragma once

#include "UserPictureDao.h"

namespace storage_cache_impl {

// Pictures are large and rarely read: everything goes to the database.
class UserPictureCache : public UserPictureDao {
public:
    explicit UserPictureCache(UserPictureDao* dao);

    void insertOrReplaceUserPicture(const UserPicture& userPicture) override;
    void deleteUserPictureByUserId(qint64 userId) override;
    UserPicture selectUserPictureByUserId(qint64 userId) override;
    QByteArray selectUserPicturesChecksumByUserIds(const QList<qint64>& userIds) override;
    qint64 selectUserPictureLastModifiedByUserId(qint64 userId) override;
    qint64 selectUserPictureCount() override;

    QString toString() const;

private:
    // Not owned: the wrapped object must outlive the calls made through this one.
    UserPictureDao* m_dao = nullptr;
};

} // namespace storage_cache_impl
