#pragma once

#include "SQLiteStatement.h"

#include <QByteArray>
#include <QString>

#include <optional>

class SQLiteDatabase;

// Stack helper of one data-access operation: binds parameters in order, steps, and reads
// the columns of each row in order. Its destructor readies the statement for the next use.
class SQLiteStatementWrapper {
public:
    // Prepares and owns a statement run once.
    SQLiteStatementWrapper(const QString& sql, SQLiteDatabase* database);
    // Borrows a cached statement; the destructor only resets it.
    explicit SQLiteStatementWrapper(SQLiteStatement* statement);
    // Never throws: a failing reset is only logged, so an exception already under way
    // from a failed step reaches its catcher.
    ~SQLiteStatementWrapper();

    SQLiteStatementWrapper(const SQLiteStatementWrapper&) = delete;
    SQLiteStatementWrapper& operator=(const SQLiteStatementWrapper&) = delete;

    void bindBool(bool value);
    void bindInt(int value);
    void bindInt64(qint64 value);
    void bindText(const QString& value);
    void bindBlob(const QByteArray& value);

    void exec();
    // Starts reading columns again from the first.
    bool nextRow();

    bool nextBool();
    int nextInt();
    qint64 nextInt64();
    QString nextText();
    QByteArray nextBlob();

private:
    // Set when the wrapper prepared the statement itself; empty when it borrows one.
    std::optional<SQLiteStatement> m_ownedStatement;
    // The statement in use, owned or borrowed.
    SQLiteStatement* m_statement;
    int m_bindIndex = 1;
    int m_columnIndex = 0;
};
