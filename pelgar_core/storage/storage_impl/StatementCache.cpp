/*
 * Prepares each fixed SQL text once and hands out the same statement afterwards, opening a
 * transaction before a write.
 */
#include "StatementCache.h"

#include "SQLiteStatement.h"
#include "TransactionAutomator.h"

#include <QString>

#include <cstring>

namespace storage_impl {

StatementCache::StatementCache(SQLiteDatabase* database)
    : m_database(database)
    , m_transactionAutomator(new TransactionAutomator(database))
{
}

StatementCache::~StatementCache()
{
    delete m_transactionAutomator;
    for (SQLiteStatement* statement : std::as_const(m_statements)) {
        statement->finalize();
        delete statement;
    }
}

SQLiteStatement* StatementCache::prepare(const char* sql)
{
    static constexpr char kReadPrefix[] = "SELECT ";
    // Checked before the cache lookup, so that a cached write opens a transaction too. The match
    // is exact: lower-case select or a leading space counts as a write.
    if (sql == nullptr || std::strncmp(sql, kReadPrefix, sizeof(kReadPrefix) - 1) != 0) {
        m_transactionAutomator->beginTransactionIfNeeded();
    }
    if (SQLiteStatement* cached = m_statements.value(sql)) {
        return cached;
    }
    auto* statement = new SQLiteStatement(QString::fromUtf8(sql), m_database);
    m_statements.insert(sql, statement);
    return statement;
}

} // namespace storage_impl
