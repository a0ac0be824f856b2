#pragma once

#include <QObject>

class QTimer;
class SQLiteDatabase;
struct sqlite3;

namespace storage_impl {

// Groups every write of one event-loop turn into one transaction: the first write opens
// it and a zero-delay single shot commits it once control is back in the event loop. Each
// turn that writes is reported to the thread's CommitGate, which holds back what the turn
// tells clients until this commit has succeeded.
class TransactionAutomator : public QObject {
    Q_OBJECT

public:
    explicit TransactionAutomator(SQLiteDatabase* database);
    // Commits a transaction still open; never throws.
    ~TransactionAutomator() override;

    void beginTransactionIfNeeded();
    // The timer's slot. Does nothing when no transaction is open; a failed COMMIT throws
    // DataLayerException and, when SQLite kept the transaction open, the next write
    // schedules another attempt. A transaction that SQLite rolled back by itself after an
    // error counts as failed too: the writes before that error are lost.
    void commit();

    bool isTransactionPending() const;

private:
    SQLiteDatabase* m_database = nullptr;
    // Only asked whether a transaction is open; the wrapper hands out no handle itself.
    sqlite3* m_connection = nullptr;
    QTimer* m_commitTimer = nullptr;
    // This turn's writes are reported to the gate, which waits for their outcome.
    bool m_isTurnReported = false;
    // BEGIN of ours succeeded and no COMMIT has ended that transaction yet.
    bool m_hasBegun = false;
    // SQLite ended a transaction of this turn by itself: the turn cannot be reported as committed.
    bool m_isTurnLost = false;
};

} // namespace storage_impl
