#include "SQLiteDatabase.h"

#include "DataLayerException.h"
#include "SQLiteResultCode.h"

#include <QDebug>

#include <sqlite3.h>

namespace {

// Serialized mode with a private cache; failures carry extended result codes.
constexpr int kSQLiteOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX
    | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_EXRESCODE;
static_assert(kSQLiteOpenFlags == 0x2050006);
// In effect no limit: a locked database makes SQLite wait rather than fail.
constexpr int kSQLiteBusyTimeoutMsec = 0x7fffffff;

} // namespace

SQLiteDatabase::SQLiteDatabase(const QString& filePath)
    : m_filePath(filePath)
{
    const SQLiteResultCode opened(
        sqlite3_open_v2(filePath.toUtf8().constData(), &m_sqliteConnection, kSQLiteOpenFlags, nullptr));
    if (opened.isError()) {
        // SQLite hands out a handle even when opening fails; it must be closed all the same.
        sqlite3_close(m_sqliteConnection);
        throw DataLayerException(
            QStringLiteral("SQLiteDatabase::SQLiteDatabase:35"), opened.toString() + QStringLiteral("; ") + filePath);
    }
    if (m_sqliteConnection == nullptr) {
        throw DataLayerException(QStringLiteral("SQLiteDatabase::SQLiteDatabase:40"),
            QStringLiteral("m_sqliteConnection == nullptr; ") + filePath);
    }
    const SQLiteResultCode timeoutSet(sqlite3_busy_timeout(m_sqliteConnection, kSQLiteBusyTimeoutMsec));
    if (timeoutSet.isError()) {
        sqlite3_close(m_sqliteConnection);
        throw DataLayerException(QStringLiteral("SQLiteDatabase::SQLiteDatabase:49"), timeoutSet.toString());
    }
}

SQLiteDatabase::~SQLiteDatabase()
{
    const SQLiteResultCode closed(sqlite3_close(m_sqliteConnection));
    if (closed.isError()) {
        qCritical() << closed.toString();
        // Statements left unfinalized would keep the connection open for good: SQLite
        // closes it once the last of them is finalized.
        sqlite3_close_v2(m_sqliteConnection);
    }
}

void SQLiteDatabase::exec(const QString& sql)
{
    const SQLiteResultCode result(
        sqlite3_exec(m_sqliteConnection, sql.toUtf8().constData(), nullptr, nullptr, nullptr));
    if (result.isError()) {
        result.countIfDiskFull();
        throw DataLayerException(
            QStringLiteral("SQLiteDatabase::exec:74"), result.toString() + QStringLiteral("; ") + sql);
    }
}

sqlite3_stmt* SQLiteDatabase::prepareStmt(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* sqlStatement = nullptr;
    const SQLiteResultCode result(sqlite3_prepare_v3(
        m_sqliteConnection, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &sqlStatement, nullptr));
    if (result.isError()) {
        throw DataLayerException(
            QStringLiteral("SQLiteDatabase::prepareStmt:98"), result.toString() + QStringLiteral("; ") + sql);
    }
    if (sqlStatement == nullptr) {
        throw DataLayerException(
            QStringLiteral("SQLiteDatabase::prepareStmt:102"), QStringLiteral("sqlStatement == nullptr; ") + sql);
    }
    return sqlStatement;
}
