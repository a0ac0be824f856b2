/*
 * Passes each data call unchanged to the wrapped DAO and holds no items, so a write leaves nothing
 * here to invalidate and a repeated read costs another DAO call.
 */
#include "LocalDataItemCache.h"

#include "LocalDataItem.h"
#include "StringUtil.h"

namespace storage_cache_impl {

// The raw pointer is not deleted here; its owner must keep dao alive as long as this object.
LocalDataItemCache::LocalDataItemCache(LocalDataItemDao* dao)
    : m_dao(dao)
{
}

qint64 LocalDataItemCache::nextLocalDataItemId()
{
    return m_dao->nextLocalDataItemId();
}

void LocalDataItemCache::insertOrReplaceLocalDataItem(const LocalDataItem& localDataItem)
{
    m_dao->insertOrReplaceLocalDataItem(localDataItem);
}

LocalDataItem LocalDataItemCache::selectLocalDataItemByLocalDataItemId(qint64 localDataItemId)
{
    return m_dao->selectLocalDataItemByLocalDataItemId(localDataItemId);
}

QList<LocalDataItem> LocalDataItemCache::selectLocalDataItemsByDataType(
    const LocalDataItemDataType& dataType, int limit)
{
    return m_dao->selectLocalDataItemsByDataType(dataType, limit);
}

void LocalDataItemCache::deleteLocalDataItemByLocalDataItemId(qint64 localDataItemId)
{
    m_dao->deleteLocalDataItemByLocalDataItemId(localDataItemId);
}

void LocalDataItemCache::deleteLocalDataItemsByDataType(const LocalDataItemDataType& dataType)
{
    m_dao->deleteLocalDataItemsByDataType(dataType);
}

QString LocalDataItemCache::toString() const
{
    // Fixed text, whatever the table contains: it says that nothing is held in memory, not that
    // there are no items.
    return REDUV_SHORT_CLASS_NAME(LocalDataItemCache) + QStringLiteral("[Empty]");
}

} // namespace storage_cache_impl
