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

private:
    int m_code = 0;
};
