#pragma once

#include <QString>

// An SQLite result code (extended codes included) as an error test and SQLite's generic text.
class SQLiteResultCode {
public:
    explicit SQLiteResultCode(int code)
        : m_code(code)
    {
    }

    int code() const { return m_code; }
    // False for OK, ROW and DONE only.
    bool isError() const;
    // Empty for the codes that are no error.
    QString toString() const;

    // Failures of this thread's database calls for want of space (SQLITE_FULL), counted where they
    // are thrown: the storage tells a full disk from other failures by whether the count moved.
    static quint64 diskFullFailures();
    void countIfDiskFull() const;

private:
    int m_code = 0;
};
