/*
 * Stores typed blobs by id in one SQLite table and gives one type, the storage cache snapshot,
 * special care. Writing a snapshot puts triggers on the other tables, so SQLite itself deletes it
 * when one of their rows changes; deleting by that type takes the triggers away again. Reads step
 * a statement row by row and decode each row through fromRow. The other tables must exist before a
 * snapshot is written, because the trigger list is taken from the schema at that moment.
 */
#include "LocalDataItemDaoImpl.h"

#include "DaoContext.h"
#include "IdCounter.h"
#include "LocalDataItem.h"
#include "SQLiteStatementWrapper.h"

namespace storage_impl {

namespace local_data_item_dao_sql {
// The column order matters: SELECT * returns the columns as declared here and fromRow reads them
// by position.
constexpr char kCreateTable[] = "CREATE TABLE IF NOT EXISTS LOCAL_DATA_ITEM (LOCAL_DATA_ITEM_ID INTEGER PRIMARY KEY, "
                                "DATA_TYPE INTEGER NOT NULL, DATA BLOB)";
constexpr char kInsertOrReplace[]
    = "INSERT OR REPLACE INTO LOCAL_DATA_ITEM (LOCAL_DATA_ITEM_ID, DATA_TYPE, DATA) VALUES (?, ?, ?)";
constexpr char kSelectById[] = "SELECT * FROM LOCAL_DATA_ITEM WHERE LOCAL_DATA_ITEM_ID = ?";
constexpr char kSelectByDataType[]
    = "SELECT * FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = ? ORDER BY LOCAL_DATA_ITEM_ID ASC";
constexpr char kSelectByDataTypeLimited[]
    = "SELECT * FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = ? ORDER BY LOCAL_DATA_ITEM_ID ASC LIMIT ?";
constexpr char kDeleteById[] = "DELETE FROM LOCAL_DATA_ITEM WHERE LOCAL_DATA_ITEM_ID = ?";
constexpr char kDeleteByDataType[] = "DELETE FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = ?";
// LOCAL_DATA_ITEM is left out because its own INSERT trigger would delete a snapshot as soon as it
// was written. SQLite refuses triggers on its internal tables, such as sqlite_stat1.
constexpr char kSelectTableNames[] = "SELECT name FROM sqlite_schema WHERE type == 'table' and name != "
                                     "'LOCAL_DATA_ITEM' and name != 'sqlite_stat1'";
// Every change of a table fires one of these.
const char* const kTriggerOperations[] = { "INSERT", "DELETE", "UPDATE" };
} // namespace local_data_item_dao_sql

LocalDataItemDaoImpl::LocalDataItemDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->execute(QString::fromLatin1(local_data_item_dao_sql::kCreateTable));
    m_context->createIndexes(QStringLiteral("LOCAL_DATA_ITEM"), { QStringLiteral("DATA_TYPE") });
}

qint64 LocalDataItemDaoImpl::nextLocalDataItemId()
{
    return m_context->idCounter()->nextId(EntityType::LocalDataItem);
}

void LocalDataItemDaoImpl::insertOrReplaceLocalDataItem(const LocalDataItem& localDataItem)
{
    {
        SQLiteStatementWrapper insert(m_context->prepare(local_data_item_dao_sql::kInsertOrReplace));
        insert.bindInt64(localDataItem.localDataItemId());
        insert.bindInt(int(localDataItem.dataType().value()));
        insert.bindBlob(localDataItem.data());
        insert.exec();
    }
    // Runs for each snapshot written; IF NOT EXISTS makes it harmless when the triggers are still
    // there from an earlier one.
    if (localDataItem.dataType() == LocalDataItemDataType::StorageCache) {
        createInvalidationTriggers();
    }
}

LocalDataItem LocalDataItemDaoImpl::selectLocalDataItemByLocalDataItemId(qint64 localDataItemId)
{
    SQLiteStatementWrapper query(m_context->prepare(local_data_item_dao_sql::kSelectById));
    query.bindInt64(localDataItemId);
    return query.nextRow() ? fromRow(&query) : LocalDataItem();
}

QList<LocalDataItem> LocalDataItemDaoImpl::selectLocalDataItemsByDataType(
    const LocalDataItemDataType& dataType, int limit)
{
    // With -1 the statement has no LIMIT and takes one parameter. Another value is bound as the
    // second one: 10 gives the ten lowest ids of the type, 0 gives an empty list.
    const bool isUnlimited = limit == -1;
    SQLiteStatementWrapper query(m_context->prepare(
        isUnlimited ? local_data_item_dao_sql::kSelectByDataType : local_data_item_dao_sql::kSelectByDataTypeLimited));
    query.bindInt(int(dataType.value()));
    if (!isUnlimited) {
        query.bindInt(limit);
    }
    QList<LocalDataItem> items;
    while (query.nextRow()) {
        items.append(fromRow(&query));
    }
    return items;
}

void LocalDataItemDaoImpl::deleteLocalDataItemByLocalDataItemId(qint64 localDataItemId)
{
    SQLiteStatementWrapper remove(m_context->prepare(local_data_item_dao_sql::kDeleteById));
    remove.bindInt64(localDataItemId);
    remove.exec();
}

void LocalDataItemDaoImpl::deleteLocalDataItemsByDataType(const LocalDataItemDataType& dataType)
{
    {
        SQLiteStatementWrapper remove(m_context->prepare(local_data_item_dao_sql::kDeleteByDataType));
        remove.bindInt(int(dataType.value()));
        remove.exec();
    }
    // With no snapshot left the triggers would only slow down writes to the other tables.
    if (dataType == LocalDataItemDataType::StorageCache) {
        dropInvalidationTriggers();
    }
}

LocalDataItem LocalDataItemDaoImpl::fromRow(SQLiteStatementWrapper* row)
{
    // Each next call consumes one column, so these reads must stay in the order of the table's
    // columns.
    const qint64 localDataItemId = row->nextInt64();
    const LocalDataItemDataType dataType = LocalDataItemDataType::fromInt(row->nextInt());
    return LocalDataItem(localDataItemId, dataType, row->nextBlob());
}

QStringList LocalDataItemDaoImpl::selectTableNames()
{
    SQLiteStatementWrapper query(m_context->prepare(local_data_item_dao_sql::kSelectTableNames));
    QStringList tables;
    while (query.nextRow()) {
        tables.append(query.nextText());
    }
    return tables;
}

// Creating and dropping must build the same name: ROOM and INSERT give ON_ROOM_ROW_INSERT.
QString LocalDataItemDaoImpl::triggerName(const QString& table, const QString& operation)
{
    return QStringLiteral("ON_") + table + QStringLiteral("_ROW_") + operation;
}

void LocalDataItemDaoImpl::createInvalidationTrigger(const QString& table, const QString& operation)
{
    // The number of the data type becomes part of the trigger text kept in the database file. IF
    // NOT EXISTS would keep a trigger with an old number, so the enum value must stay stable.
    m_context->execute(QStringLiteral("CREATE TRIGGER IF NOT EXISTS ") + triggerName(table, operation)
        + QStringLiteral(" AFTER ") + operation + QStringLiteral(" ON ") + table
        + QStringLiteral(" BEGIN DELETE FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = ")
        + QString::number(int(LocalDataItemDataType::StorageCache)) + QStringLiteral(";END"));
}

void LocalDataItemDaoImpl::createInvalidationTriggers()
{
    // The list is complete before the schema changes under it.
    const QStringList tables = selectTableNames();
    for (const QString& table : tables) {
        for (const char* operation : local_data_item_dao_sql::kTriggerOperations) {
            createInvalidationTrigger(table, QString::fromLatin1(operation));
        }
    }
}

void LocalDataItemDaoImpl::dropInvalidationTriggers()
{
    const QStringList tables = selectTableNames();
    for (const QString& table : tables) {
        for (const char* operation : local_data_item_dao_sql::kTriggerOperations) {
            // IF EXISTS covers a table that was created after the triggers were.
            m_context->execute(
                QStringLiteral("DROP TRIGGER IF EXISTS ") + triggerName(table, QString::fromLatin1(operation)));
        }
    }
}

} // namespace storage_impl
