/*
 * Passes each picture operation straight to the wrapped UserPictureDao and returns its answer
 * unchanged. Nothing is kept between calls, so there is no copy to invalidate after a write, and
 * each read costs a database query.
 */
#include "UserPictureCache.h"

#include "StringUtil.h"
#include "UserPicture.h"

namespace storage_cache_impl {

UserPictureCache::UserPictureCache(UserPictureDao* dao)
    : m_dao(dao)
{
}

void UserPictureCache::insertOrReplaceUserPicture(const UserPicture& userPicture)
{
    m_dao->insertOrReplaceUserPicture(userPicture);
}

void UserPictureCache::deleteUserPictureByUserId(qint64 userId)
{
    m_dao->deleteUserPictureByUserId(userId);
}

UserPicture UserPictureCache::selectUserPictureByUserId(qint64 userId)
{
    return m_dao->selectUserPictureByUserId(userId);
}

QByteArray UserPictureCache::selectUserPicturesChecksumByUserIds(const QList<qint64>& userIds)
{
    return m_dao->selectUserPicturesChecksumByUserIds(userIds);
}

qint64 UserPictureCache::selectUserPictureLastModifiedByUserId(qint64 userId)
{
    return m_dao->selectUserPictureLastModifiedByUserId(userId);
}

qint64 UserPictureCache::selectUserPictureCount()
{
    return m_dao->selectUserPictureCount();
}

QString UserPictureCache::toString() const
{
    // The count is a constant because no picture is ever held, whatever the table contains.
    return REDUV_SHORT_CLASS_NAME(UserPictureCache) + QStringLiteral("[0]");
}

} // namespace storage_cache_impl
