#pragma once

#include "LocalDataItemDao.h"

#include <QStringList>

class SQLiteStatementWrapper;

namespace storage_impl {

class DaoContext;

// While a storage cache snapshot is stored, triggers on every other table delete it at the
// first change, so a snapshot is never loaded over data it no longer matches.
class LocalDataItemDaoImpl : public LocalDataItemDao {
public:
    // Creates the LOCAL_DATA_ITEM table and its index when missing.
    explicit LocalDataItemDaoImpl(DaoContext* context);

    qint64 nextLocalDataItemId() override;
    // Writing a snapshot item also creates the invalidation triggers.
    void insertOrReplaceLocalDataItem(const LocalDataItem& localDataItem) override;
    LocalDataItem selectLocalDataItemByLocalDataItemId(qint64 localDataItemId) override;
    QList<LocalDataItem> selectLocalDataItemsByDataType(const LocalDataItemDataType& dataType, int limit) override;
    // Leaves the triggers in place.
    void deleteLocalDataItemByLocalDataItemId(qint64 localDataItemId) override;
    // Deleting the snapshot items also drops the invalidation triggers.
    void deleteLocalDataItemsByDataType(const LocalDataItemDataType& dataType) override;

private:
    static LocalDataItem fromRow(SQLiteStatementWrapper* row);
    // Every table but LOCAL_DATA_ITEM and sqlite_stat1.
    QStringList selectTableNames();
    static QString triggerName(const QString& table, const QString& operation);
    void createInvalidationTrigger(const QString& table, const QString& operation);
    void createInvalidationTriggers();
    void dropInvalidationTriggers();

    DaoContext* m_context = nullptr;
};

} // namespace storage_impl
