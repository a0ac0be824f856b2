#include "SQLiteStatement.h"

#include "DataLayerException.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultCode.h"

#include <QDebug>

#include <sqlite3.h>

#include <limits>

namespace {

void throwOnSQLiteError(int code, const char* where)
{
    const SQLiteResultCode result(code);
    if (result.isError()) {
        result.countIfDiskFull();
        throw DataLayerException(QString::fromLatin1(where), result.toString());
    }
}

// SQLite takes lengths as int; a longer value would wrap to a negative length.
int checkedSQLiteLength(qsizetype size, const char* where)
{
    if (size > std::numeric_limits<int>::max()) {
        throw DataLayerException(QString::fromLatin1(where), SQLiteResultCode(SQLITE_TOOBIG).toString());
    }
    return int(size);
}

} // namespace

SQLiteStatement::SQLiteStatement(const QString& sql, SQLiteDatabase* database)
    : m_sqlStatement(database->prepareStmt(sql))
{
}

void SQLiteStatement::finalize()
{
    if (m_sqlStatement == nullptr) {
        return;
    }
    const SQLiteResultCode result(sqlite3_finalize(m_sqlStatement));
    // The handle is gone whatever the result; a second finalize must not touch it.
    m_sqlStatement = nullptr;
    if (result.isError()) {
        qCritical() << result.toString();
    }
}

void SQLiteStatement::bindBool(int parameter, bool value)
{
    throwOnSQLiteError(sqlite3_bind_int(m_sqlStatement, parameter, value ? 1 : 0), "SQLiteStatement::bind:64");
}

void SQLiteStatement::bindInt(int parameter, int value)
{
    throwOnSQLiteError(sqlite3_bind_int(m_sqlStatement, parameter, value), "SQLiteStatement::bind:72");
}

void SQLiteStatement::bindInt64(int parameter, qint64 value)
{
    throwOnSQLiteError(sqlite3_bind_int64(m_sqlStatement, parameter, value), "SQLiteStatement::bind:80");
}

void SQLiteStatement::bindText(int parameter, const QString& value)
{
    const char* const where = "SQLiteStatement::bind:98";
    const QByteArray utf8 = value.toUtf8();
    // constData() is never null, so an empty text binds '' rather than NULL.
    throwOnSQLiteError(sqlite3_bind_text(m_sqlStatement, parameter, utf8.constData(),
                           checkedSQLiteLength(utf8.size(), where), SQLITE_TRANSIENT),
        where);
}

void SQLiteStatement::bindBlob(int parameter, const QByteArray& value)
{
    const char* const where = "SQLiteStatement::bind:114";
    // constData() is never null, so an empty array binds a zero-length blob rather than NULL.
    throwOnSQLiteError(sqlite3_bind_blob(m_sqlStatement, parameter, value.constData(),
                           checkedSQLiteLength(value.size(), where), SQLITE_TRANSIENT),
        where);
}

void SQLiteStatement::exec()
{
    const int result = sqlite3_step(m_sqlStatement);
    if (result != SQLITE_DONE) {
        SQLiteResultCode(result).countIfDiskFull();
        throw DataLayerException(QStringLiteral("SQLiteStatement::exec:37"), SQLiteResultCode(result).toString());
    }
}

bool SQLiteStatement::nextRow()
{
    const int result = sqlite3_step(m_sqlStatement);
    throwOnSQLiteError(result, "SQLiteStatement::nextRow:44");
    return result == SQLITE_ROW;
}

void SQLiteStatement::reset()
{
    throwOnSQLiteError(sqlite3_reset(m_sqlStatement), "SQLiteStatement::reset:57");
}

void SQLiteStatement::columnInt(int column, int* output) const
{
    *output = sqlite3_column_int(m_sqlStatement, column);
}

void SQLiteStatement::columnInt64(int column, qint64* output) const
{
    *output = sqlite3_column_int64(m_sqlStatement, column);
}

void SQLiteStatement::columnBool(int column, bool* output) const
{
    *output = sqlite3_column_int(m_sqlStatement, column) != 0;
}

void SQLiteStatement::columnText(int column, QString* output) const
{
    *output = QString();
    // Text before bytes, the order SQLite documents as safe after a type conversion.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_sqlStatement, column));
    const int size = sqlite3_column_bytes(m_sqlStatement, column);
    if (text != nullptr && size > 0) {
        *output = QString::fromUtf8(text, size);
    }
}

void SQLiteStatement::columnBlob(int column, QByteArray* output) const
{
    *output = QByteArray();
    // The text accessor hands a blob's bytes back unchanged in a UTF-8 database.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_sqlStatement, column));
    const int size = sqlite3_column_bytes(m_sqlStatement, column);
    if (bytes != nullptr && size > 0) {
        *output = QByteArray(bytes, size);
    }
}
