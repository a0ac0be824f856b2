#pragma once

#include <QByteArray>
#include <QString>

class SQLiteDatabase;
struct sqlite3_stmt;

// One prepared statement of a SQLiteDatabase. It does not finalize itself: its owner
// calls finalize before deleting it. Failures throw DataLayerException; column reads
// and finalize never throw.
class SQLiteStatement {
public:
    SQLiteStatement(const QString& sql, SQLiteDatabase* database);

    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    void finalize();

    // Parameters count from 1. Text and blob are copied; empty ones bind '' and a
    // zero-length blob, never NULL.
    void bindBool(int parameter, bool value);
    void bindInt(int parameter, int value);
    void bindInt64(int parameter, qint64 value);
    void bindText(int parameter, const QString& value);
    void bindBlob(int parameter, const QByteArray& value);

    // Steps once and requires the statement to be done (a row is an error too).
    void exec();
    // Steps once: true when a row is available, false when done.
    bool nextRow();
    // Readies the statement for another run; bindings stay.
    void reset();

    // Columns count from 0. SQL NULL and an empty value both read as a null text or an
    // empty byte array.
    void columnInt(int column, int* output) const;
    void columnInt64(int column, qint64* output) const;
    void columnBool(int column, bool* output) const;
    void columnText(int column, QString* output) const;
    void columnBlob(int column, QByteArray* output) const;

private:
    sqlite3_stmt* m_sqlStatement = nullptr;
};
