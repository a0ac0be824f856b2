#pragma once

#include <QHash>

class SQLiteDatabase;
class SQLiteStatement;

namespace storage_impl {

class TransactionAutomator;

// Prepared statements of the fixed SQL texts, kept for the life of the storage. A text is
// known by its address, so every fixed text must be a constant of static lifetime.
class StatementCache {
public:
    explicit StatementCache(SQLiteDatabase* database);
    // Commits an open transaction, then finalizes every statement; never throws.
    ~StatementCache();

    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement of that text, prepared on first use. A text that does not begin with
    // "SELECT " is a write and opens the turn's transaction first. Wrap the result in a
    // borrowing SQLiteStatementWrapper; never finalize or delete it.
    SQLiteStatement* prepare(const char* sql);

    SQLiteDatabase* database() const { return m_database; }
    TransactionAutomator* transactionAutomator() const { return m_transactionAutomator; }

private:
    SQLiteDatabase* m_database = nullptr;
    QHash<const char*, SQLiteStatement*> m_statements;
    TransactionAutomator* m_transactionAutomator = nullptr;
};

} // namespace storage_impl
