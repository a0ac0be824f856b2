#include "TransactionAutomator.h"

#include "CommitGate.h"
#include "DataLayerException.h"
#include "SQLiteDatabase.h"

#include <QDebug>
#include <QTimer>

#include <utility>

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
    if (!m_commitTimer->isActive()) {
        // Started first, so that whatever BEGIN does, the turn ends with a commit attempt.
        m_commitTimer->start();
        if (!m_isTurnReported) {
            m_isTurnReported = true;
            CommitGate::instance().transactionOpened();
        }
    }
    if (connectionIsInsideTransaction(m_connection)) {
        // Ours, or one whose COMMIT failed in an earlier turn and that SQLite kept: this turn's
        // writes join it and its commit is tried again.
        return;
    }
    if (m_hasBegun) {
        // SQLite rolled the transaction back after a failed statement; the next statement of
        // the turn opens another, but the writes made before are gone.
        m_isTurnLost = true;
    }
    m_hasBegun = false;
    m_database->exec(QStringLiteral("BEGIN TRANSACTION"));
    m_hasBegun = true;
}

void TransactionAutomator::commit()
{
    m_commitTimer->stop();
    const bool isTurnReported = std::exchange(m_isTurnReported, false);
    bool isTurnLost = std::exchange(m_isTurnLost, false);
    CommitGate& gate = CommitGate::instance();
    if (!connectionIsInsideTransaction(m_connection)) {
        // BEGIN failed (nothing was written), or SQLite already ended the transaction after an
        // error (what was written is gone).
        isTurnLost = isTurnLost || m_hasBegun;
        m_hasBegun = false;
    } else {
        try {
            m_database->exec(QStringLiteral("COMMIT"));
        } catch (const DataLayerException&) {
            // SQLite keeps the transaction after some failures (retried with the next write)
            // and rolls it back after others; either way this turn is not on disk.
            m_hasBegun = connectionIsInsideTransaction(m_connection);
            if (isTurnReported) {
                gate.transactionFailed();
            }
            throw;
        }
        m_hasBegun = false;
    }
    if (isTurnLost) {
        qCritical() << "SQLite rolled back a transaction after an error: the writes of the turn before it are lost.";
    }
    if (!isTurnReported) {
        return;
    }
    if (isTurnLost) {
        gate.transactionFailed();
    } else {
        gate.transactionCommitted();
    }
}

bool TransactionAutomator::isTransactionPending() const
{
    return m_commitTimer->isActive();
}

} // namespace storage_impl
