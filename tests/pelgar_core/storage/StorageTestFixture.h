/*
 * Gives the storage tests a fresh database each, builders for sample rows and a way to read the
 * file independently of the storage. StorageTest writes through its StorageImpl, endTurn() runs
 * the event loop until the commit, and raw() then reads what is on disk. Before that commit raw()
 * shows the older state.
 */
#pragma once

#include "EventLoopWait.h"
#include "Room.h"
#include "SQLiteStatement.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"
#include "User.h"
#include "UserToRoomRelation.h"
#include "storage_impl/DaoContext.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>

// Rows of a query run on a connection of its own, as another user of the file sees them:
// each row's columns as text joined by "|" (NULL as "NULL", blobs as "x'<hex>'").
inline QStringList rawRows(const QString& databasePath, const QString& sql)
{
    QStringList rows;
    sqlite3* connection = nullptr;
    // Read-only, so a missing file is reported as a failure and not created empty.
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // too.
        sqlite3_close(connection);
        ADD_FAILURE() << "cannot open " << databasePath.toStdString();
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(connection) << " in " << sql.toStdString();
        sqlite3_close(connection);
        return rows;
    }
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_NULL:
                columns.append(QStringLiteral("NULL"));
                break;
            case SQLITE_BLOB:
                columns.append(QStringLiteral("x'")
                    + QString::fromLatin1(QByteArray(
                        static_cast<const char*>(sqlite3_column_blob(statement, i)), sqlite3_column_bytes(statement, i))
                                              .toHex())
                    + QStringLiteral("'"));
                break;
            // SQLite converts numbers to text here, so an id of 1 and a counter of 3 give the row
            // "1|3".
            default:
                columns.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))));
            }
        }
        rows.append(columns.join(QLatin1Char('|')));
    }
    // The loop also ends on an error, such as a locked file; the rows read so far are still
    // returned, but the test fails.
    if (stepped != SQLITE_DONE) {
        ADD_FAILURE() << sqlite3_errmsg(connection) << " in " << sql.toStdString();
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return rows;
}

// Values follow from the arguments: user 7 named "seven" gets "hash-seven", 1007 and 2007, so
// mixed-up rows or columns show.
inline User testUser(qint64 userId, const QString& userName, bool isAdmin = false)
{
    return User(userId, userName, QStringLiteral("hash-") + userName, UserStatus::Active, isAdmin, UserProperties(),
        1000 + userId, 2000 + userId);
}

inline Room testRoom(qint64 roomId, const QString& roomName = QString())
{
    return Room(roomId, RoomType::Public, roomName, RoomProperties(), 3000 + roomId, 4000 + roomId);
}

inline UserToRoomRelation testRelation(qint64 userId, qint64 roomId, bool isModerator = false)
{
    return UserToRoomRelation(
        userId, roomId, UserToRoomRelationProperties(isModerator, false, false, false, RoomPermissions()));
}

// A fresh database in a scratch folder for every test; the storage runs its transactions in
// this thread's real event loop.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_databasePath = test_support::makeScratchDir(QStringLiteral("storage")) + QStringLiteral("/db/pelgar.db");
        m_storage = std::make_unique<StorageImpl>(m_databasePath, nullptr);
    }

    void TearDown() override { m_storage.reset(); }

    // Lets the event loop run until the turn's transaction is committed.
    void endTurn()
    {
        // A fatal failure leaves only this helper; the calling test goes on.
        ASSERT_TRUE(runUntil([this] { return !automator()->isTransactionPending(); }));
    }

    void reopen()
    {
        // Without this the new storage would open the file before the old one had closed it. DAO
        // pointers taken from the old storage are invalid afterwards.
        m_storage.reset();
        m_storage = std::make_unique<StorageImpl>(m_databasePath, nullptr);
    }

    QStringList raw(const QString& sql) const { return rawRows(m_databasePath, sql); }

    storage_impl::TransactionAutomator* automator() const
    {
        return m_storage->statementCache()->transactionAutomator();
    }

    // Outlives the storage, so raw() still works after a reset.
    QString m_databasePath;
    std::unique_ptr<StorageImpl> m_storage;
};
