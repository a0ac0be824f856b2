/*
 * Exercises the SQLite layer against a real database file in a scratch directory. SetUp opens the
 * file and creates tables t and u; the tests then run SQL through the database itself, through
 * SQLiteStatement with explicit indexes, or through SQLiteStatementWrapper with binds and reads in
 * sequence. The helper thrown() turns a failure into a pair of strings so that its location and
 * text can be compared. Statements built directly are finalized by the test, while wrappers end
 * with their scope.
 */
#include "DataLayerException.h"
#include "LogCapture.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultCode.h"
#include "SQLiteStatement.h"
#include "SQLiteStatementWrapper.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Each test gets its own connection. Locals of a test body are destroyed before the fixture, so
// wrappers built on m_db.get() are gone before the connection closes.
class SQLiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = test_support::makeScratchDir(QStringLiteral("sqlite"));
        m_db = std::make_unique<SQLiteDatabase>(m_dir + QStringLiteral("/test.db"));
        // One exec call has to run both statements. SQLite fills in id when an insert leaves it
        // out, so ordering by id gives insertion order. UNIQUE on u.name is what the tests use to
        // provoke a failure while a statement runs.
        m_db->exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, s TEXT, b BLOB);"
                                  "CREATE TABLE u (name TEXT UNIQUE);"));
    }

    // Where and what of the exception thrown by the action; empty when none is thrown.
    static std::pair<QString, QString> thrown(const std::function<void()>& action)
    {
        // Only DataLayerException is translated; any other exception leaves the helper and fails
        // the running test.
        try {
            action();
        } catch (const DataLayerException& e) {
            return { e.where(), QString::fromUtf8(e.what()) };
        }
        return {};
    }

    QString m_dir;
    std::unique_ptr<SQLiteDatabase> m_db;
};

TEST_F(SQLiteTest, ResultCodes)
{
    // 0, 100 and 101 are SQLITE_OK, SQLITE_ROW and SQLITE_DONE. The last two are not zero but mean
    // normal progress of a step, so they must not count as errors.
    for (int code : { 0, 100, 101 }) {
        EXPECT_FALSE(SQLiteResultCode(code).isError()) << code;
        EXPECT_TRUE(SQLiteResultCode(code).toString().isEmpty()) << code;
    }
    EXPECT_TRUE(SQLiteResultCode(5).isError());
    EXPECT_EQ(SQLiteResultCode(5).toString(), QStringLiteral("database is locked"));
    // 2067 is the extended code for a UNIQUE violation: 8 * 256 + 19, where the low byte 19 is the
    // primary constraint code. The expected text is that of the primary code.
    EXPECT_EQ(SQLiteResultCode(2067).toString(), QStringLiteral("constraint failed"));
}

TEST_F(SQLiteTest, FailuresCarryLocationAndGenericText)
{
    // SQLite creates a missing file but not missing directories, so opening this path fails.
    const QString missing = m_dir + QStringLiteral("/no/such/dir/x.db");
    struct Case {
        const char* name;
        std::function<void()> action;
        QString where;
        QString what;
    };
    // For open, exec and prepare the text is the generic message, then "; " and the path or SQL.
    // Text without a statement, empty or only a comment, prepares to nothing and has to be
    // refused. Running SELECT 1 through exec() fails because it yields a row; a row is not an
    // SQLite error, so that message is empty.
    const QList<Case> cases = {
        { "open in missing dir", [&] { SQLiteDatabase db(missing); }, "SQLiteDatabase::SQLiteDatabase:35",
            "unable to open database file; " + missing },
        { "exec syntax error", [&] { m_db->exec("CREAT TABLE x (a)"); }, "SQLiteDatabase::exec:74",
            "SQL logic error; CREAT TABLE x (a)" },
        { "prepare syntax error", [&] { m_db->prepareStmt("SELEC 1"); }, "SQLiteDatabase::prepareStmt:98",
            "SQL logic error; SELEC 1" },
        { "prepare empty", [&] { m_db->prepareStmt(""); }, "SQLiteDatabase::prepareStmt:102",
            "sqlStatement == nullptr; " },
        { "prepare comment", [&] { m_db->prepareStmt("-- nothing"); }, "SQLiteDatabase::prepareStmt:102",
            "sqlStatement == nullptr; -- nothing" },
        { "exec of a row", [&] { SQLiteStatementWrapper(QStringLiteral("SELECT 1"), m_db.get()).exec(); },
            "SQLiteStatement::exec:37", "" },
        { "step failure",
            [&] {
                // The first insert succeeds and the second breaks UNIQUE. RETURNING makes it a
                // statement that yields rows, so the failure surfaces in nextRow() and not in
                // exec().
                m_db->exec("INSERT INTO u VALUES ('a')");
                SQLiteStatementWrapper(QStringLiteral("INSERT INTO u VALUES ('a') RETURNING name"), m_db.get())
                    .nextRow();
            },
            "SQLiteStatement::nextRow:44", "constraint failed" },
    };
    for (const Case& c : cases) {
        const auto [where, what] = thrown(c.action);
        EXPECT_EQ(where, c.where) << c.name;
        EXPECT_EQ(what, c.what) << c.name;
    }
}

TEST_F(SQLiteTest, BindingOutOfRangeThrowsAtEachTypesLocation)
{
    // SQLite numbers parameters from 1, so with two of them 0 and 3 are the nearest invalid
    // indexes on either side.
    SQLiteStatement statement(QStringLiteral("INSERT INTO t (n, s) VALUES (?, ?)"), m_db.get());
    const QList<std::pair<QString, std::function<void(int)>>> binders = {
        { "SQLiteStatement::bind:64", [&](int i) { statement.bindBool(i, true); } },
        { "SQLiteStatement::bind:72", [&](int i) { statement.bindInt(i, 1); } },
        { "SQLiteStatement::bind:80", [&](int i) { statement.bindInt64(i, 1); } },
        { "SQLiteStatement::bind:98", [&](int i) { statement.bindText(i, "x"); } },
        { "SQLiteStatement::bind:114", [&](int i) { statement.bindBlob(i, "x"); } },
    };
    for (const auto& [location, bind] : binders) {
        for (int parameter : { 0, 3 }) {
            const auto [where, what] = thrown([&] { bind(parameter); });
            EXPECT_EQ(where, location) << parameter;
            EXPECT_EQ(what, QStringLiteral("column index out of range")) << location.toStdString();
        }
        // A valid bind right after two refused ones shows that the statement is still usable.
        EXPECT_EQ(thrown([&] { bind(2); }).first, QString()) << location.toStdString();
    }
    statement.finalize();
    // Finalizing a second time has to be tolerated.
    statement.finalize();
}

TEST_F(SQLiteTest, ValuesRoundTripAndEmptyIsNeverNull)
{
    // The explicit length keeps the zero bytes; without it the array would end at the first one
    // and be empty.
    const QByteArray binary("\x00\xff\x01\x00", 4);
    {
        // Two rows go in with one statement, so the six binds fill the parameters from left to
        // right in call order.
        SQLiteStatementWrapper insert(
            QStringLiteral("INSERT INTO t (n, s, b) VALUES (?, ?, ?), (?, ?, ?)"), m_db.get());
        insert.bindInt64(-5000000000LL);
        insert.bindText(QStringLiteral("Привет"));
        insert.bindBlob(binary);
        // The bool is stored as the integer 1, which the check of the second row relies on.
        insert.bindBool(true);
        // Null Qt values are bound on purpose: they have to be stored as empty text and an empty
        // blob, not as NULL.
        insert.bindText(QString());
        insert.bindBlob(QByteArray());
        insert.exec();
    }
    m_db->exec("INSERT INTO t (n, s, b) VALUES (42, NULL, NULL)");

    // typeof() shows how a value was stored, which the value read back cannot tell. n is selected
    // again at the end to be read as text.
    SQLiteStatementWrapper select(
        QStringLiteral("SELECT n, s, b, typeof(s), typeof(b), n FROM t ORDER BY id"), m_db.get());
    struct Row {
        qint64 n;
        QString s;
        QByteArray b;
        QString types;
    };
    QList<Row> rows;
    // Each read takes the next column and each new row starts at the first, so the reads must
    // follow the order of the select list.
    while (select.nextRow()) {
        Row row;
        row.n = select.nextInt64();
        row.s = select.nextText();
        row.b = select.nextBlob();
        row.types = select.nextText();
        row.types += "," + select.nextText();
        EXPECT_EQ(select.nextText(), QString::number(row.n)) << "an integer column read as text";
        rows.append(row);
    }
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].n, -5000000000LL);
    EXPECT_EQ(rows[0].s, QStringLiteral("Привет"));
    EXPECT_EQ(rows[0].b, binary);
    EXPECT_EQ(rows[1].n, 1);
    EXPECT_EQ(rows[1].types, QStringLiteral("text,blob")) << "empty values must not bind as NULL";
    EXPECT_EQ(rows[2].types, QStringLiteral("null,null"));
    // An empty value and a NULL read back alike, so only the typeof() texts above tell these two
    // rows apart.
    for (int i : { 1, 2 }) {
        EXPECT_TRUE(rows[i].s.isNull()) << i;
        EXPECT_TRUE(rows[i].b.isEmpty()) << i;
    }
}

TEST_F(SQLiteTest, StatementReadsColumnsThroughOutParameters)
{
    m_db->exec("INSERT INTO t (n, s) VALUES (7, 'x')");
    SQLiteStatement statement(QStringLiteral("SELECT n, s, n = 7, n FROM t WHERE n = ?"), m_db.get());
    // The second round shows that after reset() the same statement can be bound and stepped again.
    for (int run = 0; run < 2; ++run) {
        statement.bindInt(1, 7);
        ASSERT_TRUE(statement.nextRow());
        int n = 0;
        QString s;
        bool isSeven = false;
        qint64 n64 = 0;
        // The old content must be replaced, not appended to. The start values above also differ
        // from the expected ones, so an output left untouched would show.
        QByteArray bytes("old");
        // Columns count from 0, while the bind above counts from 1.
        statement.columnInt(0, &n);
        statement.columnText(1, &s);
        statement.columnBool(2, &isSeven);
        statement.columnInt64(3, &n64);
        statement.columnBlob(1, &bytes);
        EXPECT_EQ(n, 7);
        EXPECT_EQ(s, QStringLiteral("x"));
        EXPECT_TRUE(isSeven);
        EXPECT_EQ(n64, 7);
        EXPECT_EQ(bytes, QByteArray("x"));
        EXPECT_FALSE(statement.nextRow());
        statement.reset();
    }
    statement.finalize();
}

TEST_F(SQLiteTest, FailedStepOnBorrowedStatementIsResetAndReusable)
{
    SQLiteStatement insert(QStringLiteral("INSERT INTO u VALUES (?)"), m_db.get());
    LogCapture log;
    {
        SQLiteStatementWrapper wrapper(&insert);
        wrapper.bindText(QStringLiteral("a"));
        wrapper.exec();
    }
    EXPECT_EQ(log.count(), 0);
    // The same value breaks UNIQUE, so the exception unwinds through the wrapper while it holds
    // the borrowed statement.
    const auto [where, what] = thrown([&] {
        SQLiteStatementWrapper wrapper(&insert);
        wrapper.bindText(QStringLiteral("a"));
        wrapper.exec();
    });
    EXPECT_EQ(where, QStringLiteral("SQLiteStatement::exec:37"));
    EXPECT_EQ(what, QStringLiteral("constraint failed"));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList({ "\"constraint failed\"" }));

    // An explicit reset after a failed step reports that step's failure.
    EXPECT_EQ(thrown([&] { insert.exec(); }).second, QStringLiteral("constraint failed"));
    // The reset throws for the exec before it, yet it still takes effect, as the next wrapper can
    // bind at once.
    EXPECT_EQ(thrown([&] { insert.reset(); }),
        std::make_pair(QStringLiteral("SQLiteStatement::reset:57"), QStringLiteral("constraint failed")));

    // Bindings survive the reset; a new value goes in.
    {
        SQLiteStatementWrapper wrapper(&insert);
        wrapper.bindText(QStringLiteral("b"));
        wrapper.exec();
    }
    insert.finalize();
    SQLiteStatementWrapper count(QStringLiteral("SELECT count(*) FROM u"), m_db.get());
    ASSERT_TRUE(count.nextRow());
    // Only "a" and "b" are stored; the failed inserts left nothing behind.
    EXPECT_EQ(count.nextInt(), 2);
}

// How many descriptors of this process have the file open.
int openDescriptorsOf(const QString& path)
{
    // The link targets under /proc/self/fd are resolved paths, so this one has to be resolved too
    // before they can compare equal.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        count += fd.symLinkTarget() == target ? 1 : 0;
    }
    return count;
}

TEST_F(SQLiteTest, ClosingWithOpenStatementOnlyLogs)
{
    const QString path = m_dir + QStringLiteral("/test.db");
    SQLiteStatement statement(QStringLiteral("SELECT 1"), m_db.get());
    LogCapture log;
    // The database object goes while a statement is still open. Its destructor must not throw, so
    // the busy state shows only in the log, and the statement can still be finalized afterwards.
    m_db.reset();
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList({ "\"database is locked\"" }));
    statement.finalize();
    EXPECT_EQ(openDescriptorsOf(path), 0) << "the connection closes with its last statement";
}

TEST_F(SQLiteTest, DataPersistsAcrossConnections)
{
    m_db->exec("INSERT INTO u VALUES ('kept')");
    // The first connection is closed before the file is opened again, so the row has to come from
    // disk.
    m_db.reset();
    SQLiteDatabase reopened(m_dir + QStringLiteral("/test.db"));
    SQLiteStatementWrapper select(QStringLiteral("SELECT name FROM u"), &reopened);
    ASSERT_TRUE(select.nextRow());
    EXPECT_EQ(select.nextText(), QStringLiteral("kept"));
}

} // namespace
