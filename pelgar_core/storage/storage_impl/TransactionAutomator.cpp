#include "TransactionAutomator.h"

#include "DataLayerException.h"
#include "SQLiteDatabase.h"

#include <QDebug>
#include <QTimer>

#include <sqlite3.h>

namespace storage_impl {

namespace {

// The connection behind the wrapper, found through a statement prepared on it.
sqlite3* connectionOfTransactionAutomatorDatabase(SQLiteDatabase* database)
{
    sqlite3_stmt* statement = database->prepareStmt(QStringLiteral("SELECT 1"));
    sqlite3* connection = sqlite3_db_handle(statement);
    sqlite3_finalize(statement);
    return connection;
}

bool connectionIsInsideTransaction(sqlite3* connection)
{
    return sqlite3_get_autocommit(connection) == 0;
}

} // namespace

TransactionAutomator::TransactionAutomator(SQLiteDatabase* database)
    : m_database(database)
    , m_connection(connectionOfTransactionAutomatorDatabase(database))
    , m_commitTimer(new QTimer(this))
{
    m_commitTimer->setSingleShot(true);
    m_commitTimer->setInterval(0);
    connect(m_commitTimer, &QTimer::timeout, this, &TransactionAutomator::commit);
}

TransactionAutomator::~TransactionAutomator()
{
    if (!m_commitTimer->isActive()) {
        return;
    }
    m_commitTimer->stop();
    try {
        commit();
    } catch (const DataLayerException& e) {
        // Closing the connection rolls the transaction back; the shutdown goes on.
        qCritical() << "Cannot commit the last transaction:" << e.toString();
    }
}

void TransactionAutomator::beginTransactionIfNeeded()
{
    if (m_commitTimer->isActive()) {
        return;
    }
    // Started first, so that whatever BEGIN does, the turn ends with a commit attempt.
    m_commitTimer->start();
    if (connectionIsInsideTransaction(m_connection)) {
        // A COMMIT of an earlier turn failed and SQLite kept its transaction: this turn's
        // writes join it and its commit is tried again.
        return;
    }
    m_database->exec(QStringLiteral("BEGIN TRANSACTION"));
}

void TransactionAutomator::commit()
{
    m_commitTimer->stop();
    if (!connectionIsInsideTransaction(m_connection)) {
        // BEGIN failed, or SQLite already ended the transaction after an error.
        return;
    }
    m_database->exec(QStringLiteral("COMMIT"));
}

bool TransactionAutomator::isTransactionPending() const
{
    return m_commitTimer->isActive();
}

} // namespace storage_impl
