/*
 * Gives the data-access objects one way to the database, the statement cache and the id counter,
 * and runs their schema texts.
 */
#include "DaoContext.h"

#include "SQLiteDatabase.h"
#include "StatementCache.h"

namespace storage_impl {

DaoContext::DaoContext(StatementCache* statementCache, IdCounter* idCounter)
    : m_statementCache(statementCache)
    , m_idCounter(idCounter)
{
}

SQLiteDatabase* DaoContext::database() const
{
    return m_statementCache->database();
}

void DaoContext::execute(const QString& sql)
{
    database()->exec(sql);
}

SQLiteStatement* DaoContext::prepare(const char* sql)
{
    return m_statementCache->prepare(sql);
}

void DaoContext::createIndexes(const QString& table, const QStringList& columns)
{
    for (const QString& column : columns) {
        // Table ATTACHMENT with column ROOM_ID gives CREATE INDEX IF NOT EXISTS
        // IDX_ATTACHMENT_ROOM_ID ON ATTACHMENT(ROOM_ID), so a repeated start leaves the index
        // alone.
        execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IDX_") + table + QLatin1Char('_') + column
            + QStringLiteral(" ON ") + table + QLatin1Char('(') + column + QLatin1Char(')'));
    }
}

} // namespace storage_impl
