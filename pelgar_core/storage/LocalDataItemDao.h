#pragma once

#include <QList>

class LocalDataItem;
class LocalDataItemDataType;

// Typed blobs the server keeps for itself: the LOCAL_DATA_ITEM table. While a storage
// cache snapshot is stored, any change of another table deletes it.
class LocalDataItemDao {
public:
    virtual ~LocalDataItemDao() = default;

    // A new local data item id, never handed out before.
    virtual qint64 nextLocalDataItemId() = 0;
    virtual void insertOrReplaceLocalDataItem(const LocalDataItem& localDataItem) = 0;
    virtual LocalDataItem selectLocalDataItemByLocalDataItemId(qint64 localDataItemId) = 0;
    // Ascending id; limit -1 for all of them.
    virtual QList<LocalDataItem> selectLocalDataItemsByDataType(const LocalDataItemDataType& dataType, int limit) = 0;
    virtual void deleteLocalDataItemByLocalDataItemId(qint64 localDataItemId) = 0;
    virtual void deleteLocalDataItemsByDataType(const LocalDataItemDataType& dataType) = 0;
};
