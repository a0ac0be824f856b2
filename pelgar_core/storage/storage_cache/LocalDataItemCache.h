#pragma once

#include "LocalDataItemDao.h"

namespace storage_cache_impl {

// Local data items (the storage cache snapshot among them) always go to the table.
class LocalDataItemCache : public LocalDataItemDao {
public:
    explicit LocalDataItemCache(LocalDataItemDao* dao);

    qint64 nextLocalDataItemId() override;
    void insertOrReplaceLocalDataItem(const LocalDataItem& localDataItem) override;
    LocalDataItem selectLocalDataItemByLocalDataItemId(qint64 localDataItemId) override;
    QList<LocalDataItem> selectLocalDataItemsByDataType(const LocalDataItemDataType& dataType, int limit) override;
    void deleteLocalDataItemByLocalDataItemId(qint64 localDataItemId) override;
    void deleteLocalDataItemsByDataType(const LocalDataItemDataType& dataType) override;

    QString toString() const;

private:
    LocalDataItemDao* m_dao = nullptr;
};

} // namespace storage_cache_impl
