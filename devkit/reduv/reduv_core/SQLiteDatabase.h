#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// One open connection to a database file. Every failure throws DataLayerException.
class SQLiteDatabase {
public:
    // Opens (creating when missing) the file.
    explicit SQLiteDatabase(const QString& filePath);
    // Closes; never throws. Finalize every statement first.
    ~SQLiteDatabase();

    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Runs one or more statements to completion.
    void exec(const QString& sql);
    // A new prepared statement, never null; the caller finalizes it.
    sqlite3_stmt* prepareStmt(const QString& sql);

private:
    QString m_filePath;
    sqlite3* m_sqliteConnection = nullptr;
};
