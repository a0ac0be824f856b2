#pragma once

#include <QObject>

class QTimer;
class SQLiteDatabase;
struct sqlite3;

namespace storage_impl {

// Groups every write of one event-loop turn into one transaction: the first write opens
// it and a zero-delay single shot commits it once control is back in the event loop.
class TransactionAutomator : public QObject {
    Q_OBJECT

public:
    explicit TransactionAutomator(SQLiteDatabase* database);
    // Commits a transaction still open; never throws.
    ~TransactionAutomator() override;

    void beginTransactionIfNeeded();
    // The timer's slot. Does nothing when no transaction is open; a failed COMMIT throws
    // DataLayerException and, when SQLite kept the transaction open, the next write
    // schedules another attempt.
    void commit();

    bool isTransactionPending() const;

private:
    SQLiteDatabase* m_database = nullptr;
    // Only asked whether a transaction is open; the wrapper hands out no handle itself.
    sqlite3* m_connection = nullptr;
    QTimer* m_commitTimer = nullptr;
};

} // namespace storage_impl
