#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>

class QTimer;
class SQLiteDatabase;
struct sqlite3;

namespace storage_impl {

// Groups every write of one event-loop turn into one transaction: the first write opens
// it and a zero-delay single shot commits it once control is back in the event loop. Each
// turn that writes is reported to the thread's CommitGate, which holds back what the turn
// tells clients until this commit has succeeded.
//
// Group commit: clients whose answers a commit released send their next requests a moment
// later, and a transaction committed with only the first of them makes the rest wait for
// another disk sync. So while answers are held, a transaction opened soon after a commit that
// carried several requests stays open into the next turns until as many requests have written
// into it, or for a short while, whichever comes first: half as long as the last commit took,
// at least a millisecond and at most ten. Waiting costs at most half a commit; each request
// that joins saves another commit's syncs.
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
    // error counts as failed too: the writes before that error are lost, and the result is
    // false. True when everything written since the last commit is on disk.
    bool commit();
    // The timer's slot: commits, or first waits for the rest of a group (see above).
    void commitWhenDue();

    bool isTransactionPending() const;

    // What the clients whose answers a commit failed on for want of disk space are told.
    static const QString& diskFullExplanation();

    static constexpr std::chrono::milliseconds kDefaultMinCommitDelay { 1 };
    // Tests lengthen it to tell waiting from committing without a race against the clock.
    void setMinCommitDelay(std::chrono::milliseconds delay) { m_minCommitDelay = delay; }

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

    // What the held recipients of a failed turn are told: that the disk is full when a write of
    // the turn failed for want of space, else nothing.
    QString failureExplanation() const;
    quint64 m_diskFullFailuresAtOpen = 0;

    // Group commit.
    void countWriter();
    bool shouldWaitForGroup() const;
    qint64 groupDelayMsec() const;
    std::chrono::milliseconds m_minCommitDelay = kDefaultMinCommitDelay;
    qint64 m_lastCommitMsec = 0;
    // Requests that wrote into the open transaction, told apart by the gate's request serial.
    int m_writers = 0;
    quint64 m_lastWriterSerial = 0;
    // The size of the last group: how many requests are likely on their way back.
    int m_expectedWriters = 1;
    bool m_isWaitingForGroup = false;
    QElapsedTimer m_sinceOpened;
    QElapsedTimer m_sinceCommitted;
};

} // namespace storage_impl
