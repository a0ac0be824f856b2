/*
 * Sorts SQLite codes into errors and non-errors, and keeps a per-thread count of full-disk
 * failures.
 */
#include "SQLiteResultCode.h"

#include <sqlite3.h>

bool SQLiteResultCode::isError() const
{
    return m_code != SQLITE_OK && m_code != SQLITE_ROW && m_code != SQLITE_DONE;
}

namespace {
thread_local quint64 t_diskFullFailures = 0;
} // namespace

quint64 SQLiteResultCode::diskFullFailures()
{
    return t_diskFullFailures;
}

void SQLiteResultCode::countIfDiskFull() const
{
    // The low byte of an extended code is its primary code.
    if ((m_code & 0xff) == SQLITE_FULL) {
        ++t_diskFullFailures;
    }
}

QString SQLiteResultCode::toString() const
{
    if (!isError()) {
        return QString();
    }
    return QString::fromUtf8(sqlite3_errstr(m_code));
}
