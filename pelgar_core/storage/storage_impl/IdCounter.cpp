/*
 * Hands out ids from a table with one row per entity type, which holds the next id to give. A draw
 * reads that row and then writes it back raised by one, or creates it on the first draw.
 */
#include "IdCounter.h"

#include "SQLiteDatabase.h"
#include "SQLiteStatementWrapper.h"
#include "StatementCache.h"

#include <QString>

namespace storage_impl {

namespace id_counter_sql {
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS ID_COUNTER (ENTITY_TYPE INTEGER PRIMARY KEY, NEXT_ENTITY_ID INTEGER)";
constexpr char kSelectNext[] = "SELECT NEXT_ENTITY_ID FROM ID_COUNTER WHERE ENTITY_TYPE = ?";
constexpr char kUpdateNext[] = "UPDATE ID_COUNTER SET NEXT_ENTITY_ID = ? WHERE ENTITY_TYPE = ?";
constexpr char kInsertFirst[] = "INSERT INTO ID_COUNTER VALUES (?, ?)";
} // namespace id_counter_sql

IdCounter::IdCounter(StatementCache* statementCache)
    : m_statementCache(statementCache)
{
    m_statementCache->database()->exec(QString::fromLatin1(id_counter_sql::kCreateTable));
}

qint64 IdCounter::nextId(EntityType entityType)
{
    const int type = int(entityType);
    qint64 id = 0;
    bool hasRow = false;
    {
        // The block ends this wrapper, and with it the read, before the same row is written.
        SQLiteStatementWrapper select(m_statementCache->prepare(id_counter_sql::kSelectNext));
        select.bindInt(type);
        hasRow = select.nextRow();
        if (hasRow) {
            id = select.nextInt64();
        }
    }
    if (!hasRow) {
        SQLiteStatementWrapper insert(m_statementCache->prepare(id_counter_sql::kInsertFirst));
        insert.bindInt(type);
        // The first draw returns 1 and so stores 2; the second reads 2, stores 3 and returns 2.
        insert.bindInt64(2);
        insert.exec();
        return 1;
    }
    SQLiteStatementWrapper update(m_statementCache->prepare(id_counter_sql::kUpdateNext));
    update.bindInt64(id + 1);
    update.bindInt(type);
    update.exec();
    return id;
}

} // namespace storage_impl
