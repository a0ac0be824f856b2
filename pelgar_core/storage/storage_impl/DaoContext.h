#pragma once

#include <QString>
#include <QStringList>

class SQLiteDatabase;
class SQLiteStatement;

namespace storage_impl {

class IdCounter;
class StatementCache;

// What every SQLite data-access object works with; one context is shared by all of them.
class DaoContext {
public:
    DaoContext(StatementCache* statementCache, IdCounter* idCounter);

    DaoContext(const DaoContext&) = delete;
    DaoContext& operator=(const DaoContext&) = delete;

    // Only for SELECT texts built at run time (id lists): prepare them with an owning
    // SQLiteStatementWrapper, run once, never cached.
    SQLiteDatabase* database() const;
    // Schema text (tables, indexes, triggers), run directly; opens no transaction.
    void execute(const QString& sql);
    // A cached statement of a fixed text (see StatementCache::prepare).
    SQLiteStatement* prepare(const char* sql);
    // One index per column, named IDX_<table>_<column>.
    void createIndexes(const QString& table, const QStringList& columns);
    IdCounter* idCounter() const { return m_idCounter; }

private:
    StatementCache* m_statementCache = nullptr;
    IdCounter* m_idCounter = nullptr;
};

} // namespace storage_impl
