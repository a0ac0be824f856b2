#include "TransactionAutomator.h"

#include "CommitGate.h"
#include "DataLayerException.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultCode.h"

#include <QDebug>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <limits>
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

// Bounds the wait for a group: more requests than this never share one commit by waiting.
constexpr int kMaxGroupWriters = 64;
// A transaction opened this many delays after the last commit starts no group: the clients
// that commit answered have come back long ago, or are not coming.
constexpr int kGroupGapInDelays = 10;
constexpr qint64 kMaxGroupDelayMsec = 10;

} // namespace

TransactionAutomator::TransactionAutomator(SQLiteDatabase* database)
    : m_database(database)
    , m_connection(connectionOfTransactionAutomatorDatabase(database))
    , m_commitTimer(new QTimer(this))
{
    m_commitTimer->setSingleShot(true);
    m_commitTimer->setInterval(0);
    // A group's wait is about a millisecond; a coarse timer could make it many.
    m_commitTimer->setTimerType(Qt::PreciseTimer);
    connect(m_commitTimer, &QTimer::timeout, this, &TransactionAutomator::commitWhenDue);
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
        m_commitTimer->start(0);
        if (!m_isTurnReported) {
            m_isTurnReported = true;
            CommitGate::instance().transactionOpened();
            m_sinceOpened.start();
            m_diskFullFailuresAtOpen = SQLiteResultCode::diskFullFailures();
        }
    }
    countWriter();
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

void TransactionAutomator::countWriter()
{
    const quint64 serial = CommitGate::instance().requestSerial();
    if (m_writers > 0 && serial == m_lastWriterSerial) {
        return;
    }
    m_lastWriterSerial = serial;
    ++m_writers;
    if (m_isWaitingForGroup && m_writers >= m_expectedWriters) {
        // The group is complete: commit as soon as this turn is over.
        m_isWaitingForGroup = false;
        m_commitTimer->start(0);
    }
}

bool TransactionAutomator::shouldWaitForGroup() const
{
    // Without held answers no client waits for this commit, so nobody would come back sooner.
    if (m_isWaitingForGroup || !m_isTurnReported || !CommitGate::instance().isHolding()
        || m_writers >= m_expectedWriters || !connectionIsInsideTransaction(m_connection)) {
        return false;
    }
    const qint64 gapMsec
        = m_sinceCommitted.isValid() ? m_sinceCommitted.msecsTo(m_sinceOpened) : std::numeric_limits<qint64>::max();
    return gapMsec <= kGroupGapInDelays * groupDelayMsec() && m_sinceOpened.elapsed() < groupDelayMsec();
}

qint64 TransactionAutomator::groupDelayMsec() const
{
    return std::max<qint64>(m_minCommitDelay.count(), std::min(m_lastCommitMsec / 2, kMaxGroupDelayMsec));
}

void TransactionAutomator::commitWhenDue()
{
    if (shouldWaitForGroup()) {
        m_isWaitingForGroup = true;
        m_commitTimer->start(int(std::max<qint64>(1, groupDelayMsec() - m_sinceOpened.elapsed())));
        return;
    }
    commit();
}

bool TransactionAutomator::commit()
{
    m_commitTimer->stop();
    if (m_writers > 0) {
        // A group cut short by the delay expects one fewer next time: a client that left stops
        // costing a wait after a few commits.
        m_expectedWriters = std::min(kMaxGroupWriters,
            m_isWaitingForGroup ? std::max(m_writers, m_expectedWriters - 1) : std::max(m_writers, 1));
    }
    m_isWaitingForGroup = false;
    m_writers = 0;
    // From the end of the commit: its own disk sync is no time the clients had to come back.
    const auto stamp = qScopeGuard([this] { m_sinceCommitted.start(); });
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
            QElapsedTimer duration;
            duration.start();
            m_database->exec(QStringLiteral("COMMIT"));
            m_lastCommitMsec = duration.elapsed();
        } catch (const DataLayerException&) {
            // SQLite keeps the transaction after some failures (retried with the next write)
            // and rolls it back after others; either way this turn is not on disk.
            m_hasBegun = connectionIsInsideTransaction(m_connection);
            if (isTurnReported) {
                gate.transactionFailed(failureExplanation());
            }
            throw;
        }
        m_hasBegun = false;
    }
    if (isTurnLost) {
        qCritical() << "SQLite rolled back a transaction after an error: the writes of the turn before it are lost.";
    }
    if (isTurnReported) {
        if (isTurnLost) {
            gate.transactionFailed(failureExplanation());
        } else {
            gate.transactionCommitted();
        }
    }
    return !isTurnLost;
}

QString TransactionAutomator::failureExplanation() const
{
    // A full disk is the one failure its writers can do something about (or tell someone who
    // can): they learn of it rather than meet a closed connection.
    return SQLiteResultCode::diskFullFailures() != m_diskFullFailuresAtOpen ? diskFullExplanation() : QString();
}

const QString& TransactionAutomator::diskFullExplanation()
{
    static const QString text = QStringLiteral("The server's disk is full; the request was not stored.");
    return text;
}

bool TransactionAutomator::isTransactionPending() const
{
    return m_commitTimer->isActive();
}

} // namespace storage_impl
