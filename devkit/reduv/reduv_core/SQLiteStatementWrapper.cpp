/*
 * Feeds a statement through bind, step and read while keeping the parameter and column positions,
 * so callers pass values only. Each bind takes the next parameter and each read the next column,
 * so the order of calls must match the SQL. The parameter position never goes back, so one wrapper
 * binds one set of values.
 */
#include "SQLiteStatementWrapper.h"

#include "DataLayerException.h"
#include "SQLiteStatement.h"

#include <QDebug>

// m_ownedStatement is declared before m_statement, so it is already built when its address is
// taken.
SQLiteStatementWrapper::SQLiteStatementWrapper(const QString& sql, SQLiteDatabase* database)
    : m_ownedStatement(std::in_place, sql, database)
    , m_statement(&*m_ownedStatement)
{
}

SQLiteStatementWrapper::SQLiteStatementWrapper(SQLiteStatement* statement)
    : m_statement(statement)
{
}

SQLiteStatementWrapper::~SQLiteStatementWrapper()
{
    if (m_ownedStatement) {
        m_ownedStatement->finalize();
        return;
    }
    try {
        // sqlite3_reset returns the error of a failed last step once more, so this can throw after
        // a failed exec or nextRow.
        m_statement->reset();
    } catch (const DataLayerException& e) {
        qCritical() << QString::fromUtf8(e.what());
    }
}

void SQLiteStatementWrapper::bindBool(bool value)
{
    m_statement->bindBool(m_bindIndex++, value);
}

void SQLiteStatementWrapper::bindInt(int value)
{
    m_statement->bindInt(m_bindIndex++, value);
}

void SQLiteStatementWrapper::bindInt64(qint64 value)
{
    m_statement->bindInt64(m_bindIndex++, value);
}

void SQLiteStatementWrapper::bindText(const QString& value)
{
    m_statement->bindText(m_bindIndex++, value);
}

void SQLiteStatementWrapper::bindBlob(const QByteArray& value)
{
    m_statement->bindBlob(m_bindIndex++, value);
}

void SQLiteStatementWrapper::exec()
{
    m_statement->exec();
}

bool SQLiteStatementWrapper::nextRow()
{
    m_columnIndex = 0;
    return m_statement->nextRow();
}

bool SQLiteStatementWrapper::nextBool()
{
    bool value = false;
    m_statement->columnBool(m_columnIndex++, &value);
    return value;
}

int SQLiteStatementWrapper::nextInt()
{
    int value = 0;
    m_statement->columnInt(m_columnIndex++, &value);
    return value;
}

qint64 SQLiteStatementWrapper::nextInt64()
{
    qint64 value = 0;
    m_statement->columnInt64(m_columnIndex++, &value);
    return value;
}

QString SQLiteStatementWrapper::nextText()
{
    QString value;
    m_statement->columnText(m_columnIndex++, &value);
    return value;
}

QByteArray SQLiteStatementWrapper::nextBlob()
{
    QByteArray value;
    m_statement->columnBlob(m_columnIndex++, &value);
    return value;
}
