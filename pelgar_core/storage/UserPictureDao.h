#pragma once

#include <QList>

class QByteArray;
class UserPicture;

// One picture per account: the USER_PICTURE table.
class UserPictureDao {
public:
    virtual ~UserPictureDao() = default;

    virtual void insertOrReplaceUserPicture(const UserPicture& userPicture) = 0;
    virtual void deleteUserPictureByUserId(qint64 userId) = 0;
    virtual UserPicture selectUserPictureByUserId(qint64 userId) = 0;
    // SHA-1 over (user id, last modified) of the stored pictures of those users, in id
    // order; neither the order nor repeats of the list matter.
    virtual QByteArray selectUserPicturesChecksumByUserIds(const QList<qint64>& userIds) = 0;
    // -1 when the user has no picture.
    virtual qint64 selectUserPictureLastModifiedByUserId(qint64 userId) = 0;
    virtual qint64 selectUserPictureCount() = 0;
};
