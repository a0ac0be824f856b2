/*
 * Declares the SQLite implementation of UserPictureDao, which works on the USER_PICTURE table
 * through a DaoContext.
 */
#pragma once

#include "UserPictureDao.h"

class SQLiteStatementWrapper;

namespace storage_impl {

class DaoContext;

class UserPictureDaoImpl : public UserPictureDao {
public:
    // Creates the USER_PICTURE table when missing.
    explicit UserPictureDaoImpl(DaoContext* context);

    void insertOrReplaceUserPicture(const UserPicture& userPicture) override;
    void deleteUserPictureByUserId(qint64 userId) override;
    UserPicture selectUserPictureByUserId(qint64 userId) override;
    // The result is a raw 20-byte SHA-1 digest, not hexadecimal text.
    QByteArray selectUserPicturesChecksumByUserIds(const QList<qint64>& userIds) override;
    qint64 selectUserPictureLastModifiedByUserId(qint64 userId) override;
    qint64 selectUserPictureCount() override;

private:
    static UserPicture fromRow(SQLiteStatementWrapper* row);

    // The methods prepare their statements through this pointer, so the context has to outlive the
    // object.
    DaoContext* m_context = nullptr;
};

} // namespace storage_impl
