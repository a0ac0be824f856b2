/*
 * Runs the upgrade of a v8 database file to v9 on scratch folders and checks the files, log lines
 * and rows it leaves. Tests on the first fixture call the convertor in this process, where the Qt
 * message log and connection registry can be looked at; those on the derived fixture start server
 * processes and judge them by exit code, output and files. In both, V8DatabaseFile writes a sample
 * under the previous name, the upgrade gets nothing but the folder, and rowsOf reads the result
 * back. The folder is what the steps share, so writers are closed before an upgrade that should
 * succeed, and a server is stopped before its database is read.
 */
#include "V8ToV9DatabaseConvertor.h"
#include "AttachmentProperties.h"
#include "LogCapture.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "TextMessageProperties.h"
#include "UserProperties.h"
#include "UserToRoomRelationProperties.h"
#include "V8DatabaseFile.h"

#include "EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <csignal>
#include <iterator>

namespace {

// The convertor is given only a folder, so these names have to match the ones it uses itself. With
// a wrong previous name it would find nothing to do and still return true.
const QString kPreviousName = QStringLiteral("pelgar_server_database_v8.db");
const QString kCurrentName = QStringLiteral("pelgar_server_database_v9.db");
const QString kPartialName = QStringLiteral("pelgar_server_database_v9.db.partial");

// The rows a query gives on a database file, each as its column values.
QList<QVariantList> rowsOf(const QString& path, const QString& sql)
{
    QList<QVariantList> rows;
    // The path makes the name differ from file to file, and the prefix keeps it apart from other
    // connections. Repeated calls for one file can use the same name because it is removed before
    // the function returns.
    const QString connectionName = QStringLiteral("v9-test:") + path;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        database.setDatabaseName(path);
        // Read-only also means that SQLite does not create a missing file, so a database that was
        // never written fails at open() instead of reading as an empty one.
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a failure
        // the list is empty, which is why callers read a single number with value(0).value(0):
        // that gives 0 where an index would be out of range.
        EXPECT_TRUE(database.open()) << database.lastError().text().toStdString();
        QSqlQuery query(database);
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i) {
                row.append(query.value(i));
            }
            rows.append(row);
        }
    }
    // The database and query objects must be gone before this call, which the inner block sees to;
    // otherwise Qt warns that the connection is still in use.
    QSqlDatabase::removeDatabase(connectionName);
    return rows;
}

// Googletest builds a new fixture object for each test, so the folder is chosen anew in SetUp and
// no test sees the files of another through this member.
class V8ToV9DatabaseConvertorTest : public ::testing::Test {
protected:
    void SetUp() override { m_storageDir = test_support::makeScratchDir(QStringLiteral("upgrade")); }

    QString path(const QString& name) const { return m_storageDir + QLatin1Char('/') + name; }
    void writeSample() { V8DatabaseFile(path(kPreviousName)).fillSample(); }

    // Read by path() at each call and not fixed at set-up: a test may point it at another folder
    // midway, as the failure cases do, and the file names follow.
    QString m_storageDir;
};

// True means that the start may go on, not that something was converted: it is also the result for
// a folder without a previous file, for a folder that does not exist and for one that has both
// files.
TEST_F(V8ToV9DatabaseConvertorTest, NothingToDoLeavesEveryFileAloneAndLogsNothing)
{
    const QString missingDir = m_storageDir + QStringLiteral("/missing");
    {
        // The block ends this capture before the sample is written, so the counts cover the
        // upgrade calls and not what the preparation may log.
        LogCapture log;
        EXPECT_TRUE(V8ToV9DatabaseConvertor().tryToConvertIfNotExists(m_storageDir));
        EXPECT_TRUE(V8ToV9DatabaseConvertor().tryToConvertIfNotExists(missingDir));
        EXPECT_EQ(log.count(), 0) << log.texts().join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(path(kCurrentName)));
        EXPECT_FALSE(QFileInfo::exists(missingDir));
    }

    // Both files: the current one is used as it is and the previous one ignored.
    writeSample();
    {
        QFile current(path(kCurrentName));
        ASSERT_TRUE(current.open(QIODevice::WriteOnly));
        // Seven bytes that are no database: having content is enough for the file to count as
        // present, and the convertor must not judge or replace it. A file of 0 bytes is treated
        // differently, see AnEmptyCurrentFileIsUpgradedOver.
        current.write("current");
    }
    LogCapture log;
    EXPECT_TRUE(V8ToV9DatabaseConvertor().tryToConvertIfNotExists(m_storageDir));
    EXPECT_EQ(log.count(), 0) << log.texts().join('\n').toStdString();
    EXPECT_EQ(V8DatabaseFile::fileBytes(path(kCurrentName)), "current");
}

// A previous attempt that was cut off left its partial file and journal; they are replaced,
// and the connections of the upgrade are gone from Qt's registry when it ends.
TEST_F(V8ToV9DatabaseConvertorTest, InterruptedAttemptIsRedoneAndNoConnectionOutlivesTheUpgrade)
{
    writeSample();
    // SQLite looks for a rollback journal under the database name plus "-journal", so an old
    // journal has to go together with the partial file it belongs to.
    for (const QString& leftover : { kPartialName, kPartialName + "-journal" }) {
        QFile file(path(leftover));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("cut off");
    }
    const QByteArray previousBytes = V8DatabaseFile::fileBytes(path(kPreviousName));
    // Compared with the list after the upgrade instead of with an empty list, so connections
    // opened elsewhere in the test program do not matter.
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();

    LogCapture log;
    ASSERT_TRUE(V8ToV9DatabaseConvertor().tryToConvertIfNotExists(m_storageDir))
        << log.texts().join('\n').toStdString();
    EXPECT_EQ(QSqlDatabase::connectionNames(), connectionsBefore);
    // The registry check alone is not enough: removeDatabase() drops the name even while a query
    // or database object still uses the connection, and only this warning tells.
    EXPECT_FALSE(log.contains("still in use")) << log.texts().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(kPartialName)));
    EXPECT_FALSE(QFileInfo::exists(path(kPartialName + "-journal")));
    EXPECT_EQ(V8DatabaseFile::fileBytes(path(kPreviousName)), previousBytes);
    EXPECT_EQ(rowsOf(path(kCurrentName), "SELECT COUNT(*) FROM TEXT_MESSAGE").value(0).value(0).toInt(), 4);
}

// Every failure is one critical line; the previous file stays as it was and nothing of the
// current format is left, so the next start tries again.
TEST_F(V8ToV9DatabaseConvertorTest, FailuresLeaveNoCurrentFileAndThePreviousOneUntouched)
{
    // The damage is accepted by the previous schema and refused later. 99 is neither a user nor a
    // room of the sample; the missing modification time is reported for the creation time, which
    // is filled from it; the doubled property fails in the last table, when the others are already
    // copied, and so shows that finished work is thrown away too.
    const struct {
        const char* name;
        QString damage; // a statement on the sample, or empty for a file that is no database
        const char* error;
    } cases[] = {
        { "orphan message", "INSERT INTO TEXT_MESSAGE VALUES (9, 99, 1, 0, 1, 'x', 3, NULL, 1, 1)",
            "FOREIGN KEY constraint failed" },
        { "missing column", "ALTER TABLE ATTACHMENT DROP COLUMN HAS_THUMBNAIL", "no such column: HAS_THUMBNAIL" },
        { "null time", "UPDATE USER_PICTURE SET LAST_MODIFIED_UTC_MILLIS = NULL",
            "NOT NULL constraint failed: USER_PICTURE.CREATED_UTC_MILLIS" },
        { "last table", "INSERT INTO SERVER_PROPERTY SELECT * FROM SERVER_PROPERTY",
            "UNIQUE constraint failed: SERVER_PROPERTY.TYPE" },
        { "no database", QString(), "file is not a database" },
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.name);
        // A folder for each case, so files left by one failure can neither cause nor hide the next
        // one.
        m_storageDir = test_support::makeScratchDir(QStringLiteral("failed-upgrade"));
        if (failure.damage.isEmpty()) {
            QFile file(path(kPreviousName));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Longer than the 100-byte header of an SQLite file and without its signature, so
            // SQLite refuses the content itself and does not take the file for a new, empty
            // database.
            file.write(QByteArray(4096, 'x'));
        } else {
            V8DatabaseFile previous(path(kPreviousName));
            previous.fillSample();
            previous.exec(failure.damage);
        }
        const QByteArray previousBytes = V8DatabaseFile::fileBytes(path(kPreviousName));
        const QStringList connectionsBefore = QSqlDatabase::connectionNames();

        LogCapture log;
        EXPECT_FALSE(V8ToV9DatabaseConvertor().tryToConvertIfNotExists(m_storageDir));
        const QStringList critical = log.texts(QtCriticalMsg).filter("Database conversion failed:");
        // ASSERT, because the next lines index critical[0]. Exactly one line is wanted: an error
        // reported at two levels would fail here.
        ASSERT_EQ(critical.size(), 1) << log.texts().join('\n').toStdString();
        EXPECT_TRUE(critical[0].startsWith("Database conversion failed: \"")) << critical[0].toStdString();
        EXPECT_TRUE(critical[0].contains(failure.error)) << critical[0].toStdString();
        EXPECT_FALSE(log.contains("Done converting database."));
        EXPECT_EQ(QSqlDatabase::connectionNames(), connectionsBefore);
        // Listing the folder covers the current file, the partial one and their journals in one
        // check, along with files of names this test does not know.
        EXPECT_EQ(QDir(m_storageDir).entryList(QDir::Files), QStringList { kPreviousName });
        EXPECT_EQ(V8DatabaseFile::fileBytes(path(kPreviousName)), previousBytes);
    }
}

// Another process that writes the previous file while it is copied: its commit waits for the
// copy, which therefore holds one state of the file, never half of a change.
TEST_F(V8ToV9DatabaseConvertorTest, AWriterCannotCommitWhileThePreviousFileIsCopied)
{
    writeSample();
    // The message handler is a plain function pointer, so the lambda cannot capture anything and
    // reaches the test only through static variables. They outlive the test, hence the reset below
    // for a repeated run in the same process.
    static QString s_previousPath;
    static bool s_hasTried = false;
    static bool s_hasCommitted = false;
    s_previousPath = path(kPreviousName);
    s_hasTried = false;
    s_hasCommitted = false;
    // Between the copies of USER and TEXT_MESSAGE, one change that touches both.
    static const QtMessageHandler s_previousHandler = qInstallMessageHandler(nullptr);
    // A handler runs inside the logging call, on the thread of the convertor. The log line thus
    // serves as a hook that stops the copy at a known point, with USER done and TEXT_MESSAGE still
    // to come; changing the wording of that line breaks this test.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!s_hasTried && text == QStringLiteral("    Converting TEXT_MESSAGE table...")) {
            s_hasTried = true;
            const QString name = QStringLiteral("v8-writer");
            {
                QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                writer.setDatabaseName(s_previousPath);
                // The convertor is held up in this very thread until the handler returns, so
                // waiting for its lock could not succeed. With a timeout of 0 the refusal comes at
                // once.
                writer.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
                QSqlQuery query(writer);
                // A plain BEGIN takes no lock yet. With a rollback journal SQLite lets a writer
                // prepare changes beside a reader, and COMMIT is the step that needs the readers
                // gone. Whichever step is refused, s_hasCommitted stays false.
                const bool changed = writer.open() && query.exec(QStringLiteral("BEGIN"))
                    && query.exec(QStringLiteral("UPDATE USER SET ACCOUNT_STATUS = 2 WHERE USER_ID = 1"))
                    && query.exec(QStringLiteral("UPDATE TEXT_MESSAGE SET CONTENT = 'changed' WHERE USER_ID = 1"));
                s_hasCommitted = changed && query.exec(QStringLiteral("COMMIT"));
                if (!s_hasCommitted) {
                    // A COMMIT refused as busy leaves the transaction open, with its locks; it has
                    // to be ended before the connection is removed and the copy goes on.
                    query.exec(QStringLiteral("ROLLBACK"));
                }
            }
            QSqlDatabase::removeDatabase(name);
        }
        if (s_previousHandler != nullptr) {
            s_previousHandler(type, context, text);
        }
    });
    const bool converted = V8ToV9DatabaseConvertor().tryToConvertIfNotExists(m_storageDir);
    // Put back before the first ASSERT, which would return from the test and leave the lambda
    // installed for the tests after it.
    qInstallMessageHandler(s_previousHandler);

    ASSERT_TRUE(converted);
    // Without this the test would also pass if the log line never came and no write was tried.
    ASSERT_TRUE(s_hasTried);
    EXPECT_FALSE(s_hasCommitted);
    // 0 is the status in the sample; the writer would have made it 2. A 0 here together with
    // "changed" as the text below would be the half of a change that must not occur.
    EXPECT_EQ(rowsOf(path(kCurrentName), "SELECT ACCOUNT_STATUS FROM USER WHERE USER_ID = 1"),
        (QList<QVariantList> { { 0 } }));
    EXPECT_EQ(rowsOf(path(kCurrentName), "SELECT TEXT_MESSAGE_TEXT FROM TEXT_MESSAGE WHERE USER_ID = 1 ORDER BY 1"),
        (QList<QVariantList> { { QString::fromUtf8("Hello, wörld") }, { "x^2" } }));
}

// A current file of 0 bytes holds no database (an interrupted copy under another name, a
// full disk, a stray touch): the previous file is upgraded into its place.
TEST_F(V8ToV9DatabaseConvertorTest, AnEmptyCurrentFileIsUpgradedOver)
{
    writeSample();
    for (const QString& empty : { kCurrentName, kCurrentName + "-journal" }) {
        QFile file(path(empty));
        // Opening for writing creates the file with 0 bytes, and the QFile closes it at the end of
        // each round.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    LogCapture log;
    ASSERT_TRUE(V8ToV9DatabaseConvertor().tryToConvertIfNotExists(m_storageDir))
        << log.texts().join('\n').toStdString();
    EXPECT_TRUE(log.contains("Done converting database. ("));
    EXPECT_FALSE(QFileInfo::exists(path(kCurrentName + "-journal")));
    EXPECT_EQ(rowsOf(path(kCurrentName), "SELECT COUNT(*) FROM USER").value(0).value(0).toInt(), 3);
}

// Every value is stored with the type and bytes it has always had: an empty blob becomes NULL,
// text SQLite cannot turn into UTF-16 as it is comes out mended, and a message's text is its
// content decoded as UTF-8 (a leading byte order mark dropped, bad sequences replaced).
TEST_F(V8ToV9DatabaseConvertorTest, EveryValueKeepsTheTypeAndBytesItHasAlwaysHad)
{
    const struct {
        // A blob literal such as x'61c3' keeps its raw bytes as a blob, while CAST to TEXT stores
        // the same bytes marked as text without checking them, which is how invalid UTF-8 gets
        // into a text value.
        const char* previous; // an SQL value
        // hex() of a number shows the digits of its text form: -7 is "-7", bytes 2D 37. For NULL
        // it is empty, so only the typeof part tells NULL ("null:") from an empty text ("text:").
        const char* copied; // typeof and hex() of the copy in a column kept as it is
        // EF BF BE is U+FFFE, a byte order mark with its bytes swapped. At the start of a text it
        // makes what follows be read swapped as well: the "a" behind it, 0061, becomes 6100, which
        // is E6 84 80 in UTF-8. With nothing behind it the text ends up empty. C0 80 and ED A0 80
        // are not valid UTF-8, and each of their bytes turns into one EF BF BD.
        const char* text; // the same as the text of a message with it as content
    } cases[] = {
        { "NULL", "null:", "null:" },
        { "-7", "integer:2D37", "text:2D37" },
        { "1.5", "real:312E35", "text:312E35" },
        { "x''", "null:", "null:" },
        { "''", "text:", "text:" },
        { "x'00ff'", "blob:00FF", "text:00EFBFBD" },
        { "x'c3b6e29c93f09f9880'", "blob:C3B6E29C93F09F9880", "text:C3B6E29C93F09F9880" },
        { "x'efbbbf6869'", "blob:EFBBBF6869", "text:6869" },
        { "x'61efbbbf62'", "blob:61EFBBBF62", "text:61EFBBBF62" },
        { "x'efbfbe'", "blob:EFBFBE", "text:" },
        { "x'efbfbe61'", "blob:EFBFBE61", "text:E68480" },
        { "x'efbbbfefbbbf6869'", "blob:EFBBBFEFBBBF6869", "text:6869" },
        { "x'610062'", "blob:610062", "text:610062" },
        { "x'61c3'", "blob:61C3", "text:61EFBFBD" },
        { "x'eda080'", "blob:EDA080", "text:EFBFBDEFBFBDEFBFBD" },
        { "x'c080'", "blob:C080", "text:EFBFBDEFBFBD" },
        { "CAST(x'61c3' AS TEXT)", "text:61EFBFBD", "text:61EFBFBD" },
        { "CAST(x'80' AS TEXT)", "text:C280", "text:C280" },
        { "CAST(x'efbfbe' AS TEXT)", "text:EFBFBD", "text:EFBFBD" },
        { "CAST(x'efbbbf6869' AS TEXT)", "text:6869", "text:6869" },
    };
    writeSample();
    {
        V8DatabaseFile previous(path(kPreviousName));
        for (int i = 0; i < int(std::size(cases)); ++i) {
            const QString value = QString::fromLatin1(cases[i].previous);
            // Ids from 100 on stay clear of the sample rows and follow the table, so the queries
            // below, which take ids from 100 in ascending order, give case i at index i.
            previous.exec(QStringLiteral("INSERT INTO LOCAL_DATA_ITEM VALUES (%1, 0, %2)").arg(100 + i).arg(value));
            previous.exec(QStringLiteral("INSERT INTO TEXT_MESSAGE VALUES (%1, 1, 1, 0, 1, %2, 3, NULL, 1, 1)")
                              .arg(100 + i)
                              .arg(value));
        }
    }
    LogCapture log;
    ASSERT_TRUE(V8ToV9DatabaseConvertor().tryToConvertIfNotExists(m_storageDir))
        << log.texts().join('\n').toStdString();
    const auto copied = [&](const char* sql) {
        QStringList values;
        for (const QVariantList& row : rowsOf(path(kCurrentName), QString::fromLatin1(sql))) {
            values.append(row[0].toString() + QLatin1Char(':') + row[1].toString());
        }
        return values;
    };
    const QStringList data = copied("SELECT typeof(DATA), hex(DATA) FROM LOCAL_DATA_ITEM WHERE LOCAL_DATA_ITEM_ID >= "
                                    "100 ORDER BY LOCAL_DATA_ITEM_ID");
    const QStringList texts = copied("SELECT typeof(TEXT_MESSAGE_TEXT), hex(TEXT_MESSAGE_TEXT) FROM TEXT_MESSAGE "
                                     "WHERE TEXT_MESSAGE_ID >= 100 ORDER BY TEXT_MESSAGE_ID");
    // The sizes are asserted first because the loop indexes both lists by case; a dropped row
    // would otherwise shift the later cases or run past the end.
    ASSERT_EQ(data.size(), int(std::size(cases)));
    ASSERT_EQ(texts.size(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].previous);
        EXPECT_EQ(data[i], QString::fromLatin1(cases[i].copied));
        EXPECT_EQ(texts[i], QString::fromLatin1(cases[i].text));
    }
}

class V8ToV9UpgradeProcessTest : public V8ToV9DatabaseConvertorTest {
protected:
    // The exit code 0 tells an orderly shutdown from a process killed by the signal. ASSERT
    // returns from this helper only, so the calling test goes on after a failed wait.
    void stop(ServerProcess* server)
    {
        server->sendSignal(SIGTERM);
        ASSERT_TRUE(server->waitForFinished());
        EXPECT_EQ(server->exitCode(), 0) << server->output().toStdString();
    }
};

// The real server converts every table with the mappings of the previous format, starts on
// the result, and leaves the previous file as it was.
TEST_F(V8ToV9UpgradeProcessTest, ServerConvertsThePreviousDatabaseAndStartsOnIt)
{
    writeSample();
    const QByteArray previousBytes = V8DatabaseFile::fileBytes(path(kPreviousName));

    ServerProcess server;
    ASSERT_NE(server.startListening(m_storageDir), 0) << server.output().toStdString();
    stop(&server);
    const QString output = server.output();
    // Each search starts where the last line was found, so the lines have to appear in this order;
    // other output may stand between them.
    qsizetype at = 0;
    for (const char* line :
        { "Start converting database from v8 to v9...", "  Creating tables...", "  Done creating tables. (",
            "  Converting tables...", "    Converting ID_COUNTER table...", "    Done converting ID_COUNTER table. (",
            "    Converting SERVER_PROPERTY table...", "    Done converting SERVER_PROPERTY table. (",
            "  Done converting tables. (", "Done converting database. (", "Using existing database: " }) {
        SCOPED_TRACE(line);
        at = output.indexOf(QString::fromLatin1(line), at);
        // Has to stop the test: indexOf() gives -1 for a missing line and takes a negative start
        // as counted from the end, so later searches would mean nothing.
        ASSERT_GE(at, 0) << output.toStdString();
    }
    // Serialized data that cannot be read costs a warning and not the upgrade: the same run goes
    // on to listen and to exit with 0.
    for (const char* warning : { "Invalid serialized profile fields data", "Incorrect serialized message metadata data",
             "Incorrect metadata type at 0" }) {
        EXPECT_TRUE(output.contains(warning)) << warning;
    }
    EXPECT_EQ(V8DatabaseFile::fileBytes(path(kPreviousName)), previousBytes);
    // The converted server property keeps pushes off: the token service was never asked.
    EXPECT_TRUE(output.contains("Push notifications disabled.")) << output.toStdString();

    const QString current = path(kCurrentName);
    EXPECT_EQ(rowsOf(current,
                  "SELECT ROOM_ID, ROOM_TYPE, ROOM_NAME, PROPERTIES IS NULL, CREATED_UTC_MILLIS, "
                  "LAST_MODIFIED_UTC_MILLIS FROM ROOM ORDER BY ROOM_ID"),
        (QList<QVariantList> { { 1, 1, "General", 1, 1000, 1000 }, { 2, 0, "Private talk", 1, 2000, 2000 } }));

    const QList<QVariantList> users = rowsOf(current,
        "SELECT USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, IS_ADMIN, CREATED_UTC_MILLIS, "
        "LAST_MODIFIED_UTC_MILLIS, PROPERTIES FROM USER ORDER BY USER_ID");
    ASSERT_EQ(users.size(), 3);
    // The first seven columns are compared as plain values; the eighth, PROPERTIES, is a
    // serialized blob and is decoded below. QVariant compares numbers by value, so the int
    // literals match the 64-bit integers that SQLite returns.
    EXPECT_EQ(users[0].mid(0, 7), (QVariantList { 1, "ada", "hash-1", 0, 1, 3000, 3000 }));
    EXPECT_EQ(users[1].mid(0, 7), (QVariantList { 2, "bob", "hash-2", 1, 0, 4000, 4000 }));
    EXPECT_EQ(users[2].mid(0, 7), (QVariantList { 3, "carol", "hash-3", 0, 0, 5000, 5000 }));
    const UserProperties ada = UserProperties::fromByteArray(users[0][7].toByteArray());
    EXPECT_EQ(ada.firstName(), "Ada");
    EXPECT_EQ(ada.lastName(), "Lovelace");
    EXPECT_EQ(ada.dateOfBirth(), QDate(2000, 1, 1));
    EXPECT_EQ(ada.emailAddresses(), QStringList { "ada@example.org" });
    // A list with one empty address, which is not the same as no address: the default properties
    // expected for carol are the other case.
    EXPECT_EQ(UserProperties::fromByteArray(users[1][7].toByteArray()).emailAddresses(), QStringList { QString() });
    EXPECT_EQ(UserProperties::fromByteArray(users[2][7].toByteArray()), UserProperties());

    const QList<QVariantList> relations
        = rowsOf(current, "SELECT USER_ID, ROOM_ID, PROPERTIES FROM USER_TO_ROOM_RELATION ORDER BY USER_ID, ROOM_ID");
    ASSERT_EQ(relations.size(), 4);
    // In the order of the query, by user and then by room, so flags[i] belongs to relations[i].
    const struct {
        bool moderator, archived, pinned, muted;
    } flags[] = { { true, false, true, false }, { false, false, false, false }, { false, true, false, true },
        { false, false, false, false } };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto properties = UserToRoomRelationProperties::fromByteArray(relations[i][2].toByteArray());
        EXPECT_EQ(properties.isModerator(), flags[i].moderator);
        EXPECT_EQ(properties.isArchived(), flags[i].archived);
        EXPECT_EQ(properties.isPinned(), flags[i].pinned);
        EXPECT_EQ(properties.isNotificationsMuted(), flags[i].muted);
    }

    EXPECT_EQ(rowsOf(current,
                  "SELECT USER_ID, IMAGE_DATA, PROPERTIES IS NULL, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS "
                  "FROM USER_PICTURE"),
        (QList<QVariantList> { { 1, QByteArray("\x89PNG picture", 12), 1, 6000, 6000 } }));

    const QList<QVariantList> messages = rowsOf(current,
        "SELECT TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, TEXT_MESSAGE_TYPE, TEXT_MARKUP_TYPE, "
        "TEXT_MESSAGE_TEXT, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS, PROPERTIES FROM TEXT_MESSAGE "
        "ORDER BY TEXT_MESSAGE_ID");
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(
        messages[0].mid(0, 9), (QVariantList { 1, 1, 1, 0, 0, 1, QString::fromUtf8("Hello, wörld"), 7000, 7100 }));
    EXPECT_EQ(messages[1].mid(0, 9), (QVariantList { 2, 2, 1, 0, 256, 3, "**fix it**", 8000, 8100 }));
    // Message 3 still names message 2 as its parent, so message ids have to be carried over as
    // they are and not numbered anew.
    EXPECT_EQ(messages[2].mid(0, 9), (QVariantList { 3, 1, 1, 2, 0, 1, "x^2", 9000, 9100 }));
    EXPECT_EQ(messages[3].mid(0, 9), (QVariantList { 4, 3, 2, 0, 0, 2, "<b>hi</b>", 9500, 9600 }));
    const TextMessagePriority priorities[] = { TextMessagePriority::Normal, TextMessagePriority::Critical,
        TextMessagePriority::Low, TextMessagePriority::Normal };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(TextMessageProperties::fromByteArray(messages[i][9].toByteArray()).priority(), priorities[i]) << i;
    }
    const TextMessageProperties issue = TextMessageProperties::fromByteArray(messages[1][9].toByteArray());
    EXPECT_EQ(issue.issueType(), IssueType::Bug);
    EXPECT_EQ(issue.issueStatus(), IssueStatus::Backlog);
    EXPECT_EQ(issue.issueAssignees(), QList<qint64> { 2 });

    const QList<QVariantList> attachments = rowsOf(current,
        "SELECT ATTACHMENT_ID, TEXT_MESSAGE_ID, ROOM_ID, ATTACHMENT_STATE, FILE_NAME, FILE_SIZE, FILE_CHECKSUM, "
        "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS, PROPERTIES FROM ATTACHMENT");
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].mid(0, 9),
        (QVariantList { 1, 1, 1, 15, "report.pdf", 1234, QByteArray(20, '\x11'), 10000, 10000 }));
    EXPECT_TRUE(AttachmentProperties::fromByteArray(attachments[0][9].toByteArray()).hasThumbnail());

    // SELECT * on purpose: it also pins the number and order of the columns in the current format.
    EXPECT_EQ(rowsOf(current, "SELECT * FROM ATTACHMENT_DOWNLOAD_TASK"),
        (QList<QVariantList> { { 1, "/tmp/down/report.pdf", 2 } }));
    EXPECT_EQ(rowsOf(current, "SELECT * FROM ATTACHMENT_UPLOAD_TASK"),
        (QList<QVariantList> { { 1, "/tmp/up/report.pdf", 1 } }));
    EXPECT_EQ(rowsOf(current, "SELECT * FROM LOCAL_DATA_ITEM WHERE LOCAL_DATA_ITEM_ID = 1"),
        (QList<QVariantList> { { 1, 0, QByteArray("local") } }));
}

// A failure in the last table ends the start with code 1 and leaves no current file; once
// the previous database is mended, the next start converts it from the beginning.
TEST_F(V8ToV9UpgradeProcessTest, FailedUpgradeExitsWithOneAndTheNextStartRepeatsIt)
{
    {
        V8DatabaseFile previous(path(kPreviousName));
        previous.fillSample();
        previous.exec("INSERT INTO SERVER_PROPERTY SELECT * FROM SERVER_PROPERTY");
    }
    ServerProcess failed;
    // Uses start() and not startListening(), since this server must end before it listens. Port 0
    // lets the system pick a free one, so tests cannot collide on a port.
    ASSERT_TRUE(failed.start({ "--listen", "127.0.0.1:0", "--storage-dir", m_storageDir }));
    ASSERT_TRUE(failed.waitForFinished());
    EXPECT_EQ(failed.exitCode(), 1) << failed.output().toStdString();
    EXPECT_TRUE(failed.output().contains("Database conversion failed:")) << failed.output().toStdString();
    EXPECT_TRUE(failed.output().contains("    Converting SERVER_PROPERTY table..."));
    EXPECT_EQ(failed.boundPort(), 0);
    EXPECT_EQ(QDir(m_storageDir).entryList(QDir::Files), QStringList { kPreviousName });

    // Deletes a single row, the one with the highest rowid, which is the copy inserted last. That
    // is enough only as long as the sample holds one server property.
    V8DatabaseFile(path(kPreviousName))
        .exec("DELETE FROM SERVER_PROPERTY WHERE rowid = (SELECT MAX(rowid) FROM "
              "SERVER_PROPERTY)");
    ServerProcess next;
    ASSERT_NE(next.startListening(m_storageDir), 0) << next.output().toStdString();
    EXPECT_TRUE(next.output().contains("Done converting database. (")) << next.output().toStdString();
    stop(&next);
    EXPECT_EQ(rowsOf(path(kCurrentName), "SELECT COUNT(*) FROM USER").value(0).value(0).toInt(), 3);
}

// A previous file that another process holds locked is not read half-written: the start ends
// with code 1 and a clear reason, writes nothing, and the next start upgrades it.
TEST_F(V8ToV9UpgradeProcessTest, APreviousFileLockedByAnotherProcessIsUpgradedAtTheNextStart)
{
    writeSample();
    {
        V8DatabaseFile holder(path(kPreviousName));
        // An exclusive transaction keeps out readers too, not just writers, when SQLite works with
        // a rollback journal. The holder has to stay alive until the server has given up, hence
        // the block around both.
        holder.exec("BEGIN EXCLUSIVE");
        ServerProcess locked;
        ASSERT_TRUE(locked.start({ "--listen", "127.0.0.1:0", "--storage-dir", m_storageDir }));
        // A wait well above the default leaves room for a server that itself waits for the lock
        // before it gives up.
        ASSERT_TRUE(locked.waitForFinished(120000));
        EXPECT_EQ(locked.exitCode(), 1) << locked.output().toStdString();
        EXPECT_TRUE(locked.output().contains("Database conversion failed: \"The previous database is in use by "
                                             "another process; the upgrade is tried again at the next start ("))
            << locked.output().toStdString();
        EXPECT_EQ(locked.boundPort(), 0);
        EXPECT_EQ(QDir(m_storageDir).entryList(QDir::Files), QStringList { kPreviousName });
        holder.exec("ROLLBACK");
    }
    // A 0-byte current file is no upgraded database either.
    QFile empty(path(kCurrentName));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    ServerProcess next;
    ASSERT_NE(next.startListening(m_storageDir), 0) << next.output().toStdString();
    EXPECT_TRUE(next.output().contains("Done converting database. (")) << next.output().toStdString();
    EXPECT_FALSE(next.output().contains("with their user names as passwords"));
    stop(&next);
    EXPECT_EQ(rowsOf(path(kCurrentName), "SELECT COUNT(*) FROM USER").value(0).value(0).toInt(), 3);
}

// Two servers started together on one previous-format folder: the database lock lets one
// convert and run; the other stops without touching the files.
TEST_F(V8ToV9UpgradeProcessTest, TwoServersStartedTogetherConvertOnce)
{
    writeSample();
    ServerProcess servers[2];
    // Both are started before either is waited for, so that their starts overlap.
    for (ServerProcess& server : servers) {
        ASSERT_TRUE(server.start({ "--listen", "127.0.0.1:0", "--storage-dir", m_storageDir }));
    }
    // A server has settled once it has ended or has a port. Waiting for a port alone would never
    // finish, since the one that loses does not get that far.
    const auto settled = [&](const ServerProcess& server) { return !server.isRunning() || server.boundPort() != 0; };
    ASSERT_TRUE(runUntil([&] { return settled(servers[0]) && settled(servers[1]); }, 120000));
    // Holds for the wrong outcomes as well: if both have ended, the check that the runner is
    // running fails; if both run, the wait for the loser to finish does.
    const int runner = servers[0].isRunning() ? 0 : 1;
    ServerProcess& loser = servers[1 - runner];
    ASSERT_TRUE(servers[runner].isRunning()) << servers[runner].output().toStdString();
    ASSERT_TRUE(loser.waitForFinished());
    EXPECT_EQ(loser.exitCode(), 1) << loser.output().toStdString();
    EXPECT_TRUE(loser.output().contains("Database is locked by another process.")) << loser.output().toStdString();
    // The loser must give up on the lock before it looks at the conversion at all; starting one
    // and failing later could disturb the partial file of the other.
    EXPECT_FALSE(loser.output().contains("Start converting database"));
    EXPECT_TRUE(servers[runner].output().contains("Done converting database. ("));
    stop(&servers[runner]);
    // The four messages of the sample, once each: the second server added nothing and took nothing
    // away.
    EXPECT_EQ(rowsOf(path(kCurrentName), "SELECT COUNT(*) FROM TEXT_MESSAGE").value(0).value(0).toInt(), 4);
}

} // namespace
