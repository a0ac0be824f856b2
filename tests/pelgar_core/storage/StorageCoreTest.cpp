/*
 * Tests a SQLite storage by what reaches its file: rows are read back on a second connection, and
 * the schema is read with the sqlite3 command. The first write of a turn opens a transaction, and
 * the event loop commits it. The shared CommitGate holds callbacks meanwhile, then releases or
 * refuses them by the outcome of that commit. Tests therefore call endTurn() before they expect
 * rows in the file, unless they commit by hand, destroy the storage or check that uncommitted rows
 * stay hidden. StatementTrace counts the BEGIN and COMMIT statements behind this.
 */
#include "CommitGate.h"
#include "DataLayerException.h"
#include "EventLoopWait.h"
#include "LocalDataItem.h"
#include "LocalDataItemDao.h"
#include "LogCapture.h"
#include "SQLiteDatabase.h"
#include "StorageTestFixture.h"
#include "User.h"
#include "UserDao.h"
#include "UserPicture.h"
#include "UserPictureDao.h"
#include "UserSet.h"
#include "storage_impl/IdCounter.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <functional>

namespace {

// The statements the storage's own connection runs, as SQLite reports them.
class StatementTrace {
public:
    // Registers this object's address with SQLite, so the trace must stay where it was built. A
    // connection has one trace callback, so a second trace on the same storage would silence the
    // first.
    explicit StatementTrace(StorageImpl* storage)
    {
        // The connection behind the wrapper, found through a statement prepared on it.
        sqlite3_stmt* statement = storage->daoContext()->database()->prepareStmt(QStringLiteral("SELECT 1"));
        m_connection = sqlite3_db_handle(statement);
        // The statement served only to find the connection. Left unfinalized, it would keep that
        // connection from closing properly.
        sqlite3_finalize(statement);
        sqlite3_trace_v2(m_connection, SQLITE_TRACE_STMT, &StatementTrace::onStatement, this);
    }
    // An event mask of zero removes the callback. This must happen while the connection is open,
    // so a trace has to go before its storage; as a local of a test body it is destroyed before
    // TearDown() resets the storage.
    ~StatementTrace() { sqlite3_trace_v2(m_connection, 0, nullptr, nullptr); }

    // Matches the whole text exactly, so a statement spelled differently, even by a space, is not
    // counted.
    int count(const QString& sql) const { return int(m_statements.count(sql)); }

private:
    static int onStatement(unsigned, void* context, void* statement, void*)
    {
        auto* self = static_cast<StatementTrace*>(context);
        // sqlite3_sql gives the text as it was prepared, with parameters not replaced by their
        // values, so one statement counts under one text whatever is bound to it.
        self->m_statements.append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))));
        return 0;
    }

    sqlite3* m_connection = nullptr;
    QStringList m_statements;
};

// Two named arrays with equal contents have different addresses, which is what the statement cache
// test needs. Two equal string literals could be merged into one.
const char kTextA[] = "SELECT COUNT (*) FROM USER";
const char kTextB[] = "SELECT COUNT (*) FROM USER";

TEST(StorageImplConstructionTest, EmptyPathIsRefusedBeforeAnythingIsCreated)
{
    // An empty scratch folder becomes the working directory, so a file or folder created from the
    // empty path by mistake would land there and be seen by the last check.
    const QString dir = test_support::makeScratchDir(QStringLiteral("empty-path"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir));
    try {
        StorageImpl storage(QString(), nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const DataLayerException& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("The databaseFilePathName is empty."));
        EXPECT_TRUE(e.where().startsWith(QStringLiteral("StorageImpl::StorageImpl:")));
    }
    // The working directory belongs to the whole process, so it is restored before the remaining
    // check and the tests that follow.
    QDir::setCurrent(before);
    EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(StorageImplConstructionTest, FolderThatCannotBeCreatedIsReported)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("blocked"));
    // A regular file stands where a folder is needed, so "file/sub" cannot be created beneath it,
    // whatever the user's rights.
    QFile blocker(dir + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        StorageImpl storage(dir + QStringLiteral("/file/sub/db.db"), nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const DataLayerException& e) {
        // The message names the folder, not the database: for "file/sub/db.db" it ends in
        // "file/sub".
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Cannot create folder: ") + dir + "/file/sub");
    }
}

TEST_F(StorageTest, CreatesMissingFoldersAndTheFileAndNamesIt)
{
    // SetUp() passes a path with a "db" folder that it does not create itself, so the file's
    // existence shows that the constructor made the folder too.
    EXPECT_TRUE(QFileInfo::exists(m_databasePath));
    EXPECT_EQ(m_storage->databaseFilePathName(), m_databasePath);
    const QString relative = QStringLiteral("a/b/c/x.db");
    const QString dir = test_support::makeScratchDir(QStringLiteral("relative"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir));
    {
        StorageImpl storage(relative, nullptr);
        // The path is reported as it was given, not turned into an absolute one.
        EXPECT_EQ(storage.databaseFilePathName(), relative);
    }
    // The inner scope has closed the storage by now, so its relative path kept its meaning for as
    // long as the storage lived.
    QDir::setCurrent(before);
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/a/b/c/x.db")));
}

// What a user of the file sees with the sqlite3 command on a fresh database.
const QStringList kFreshSchema = {
    "CREATE TABLE ID_COUNTER (ENTITY_TYPE INTEGER PRIMARY KEY, NEXT_ENTITY_ID INTEGER);",
    "CREATE TABLE USER (USER_ID INTEGER PRIMARY KEY, USER_NAME TEXT UNIQUE NOT NULL, PASSWORD_HASH TEXT NOT NULL, "
    "ACCOUNT_STATUS INTEGER NOT NULL, IS_ADMIN INTEGER NOT NULL, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT "
    "NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL);",
    "CREATE INDEX IDX_USER_USER_NAME ON USER(USER_NAME);",
    "CREATE INDEX IDX_USER_IS_ADMIN ON USER(IS_ADMIN);",
    "CREATE TABLE USER_PICTURE (USER_ID INTEGER PRIMARY KEY, IMAGE_DATA BLOB, PROPERTIES BLOB, CREATED_UTC_MILLIS "
    "INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID));",
    "CREATE TABLE ROOM (ROOM_ID INTEGER PRIMARY KEY, ROOM_TYPE INTEGER NOT NULL, ROOM_NAME TEXT, PROPERTIES BLOB, "
    "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL);",
    "CREATE TABLE USER_TO_ROOM_RELATION (USER_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, PROPERTIES BLOB, "
    "PRIMARY KEY (USER_ID, ROOM_ID), FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), FOREIGN KEY (ROOM_ID) "
    "REFERENCES ROOM (ROOM_ID));",
    "CREATE INDEX IDX_USER_TO_ROOM_RELATION_USER_ID ON USER_TO_ROOM_RELATION(USER_ID);",
    "CREATE INDEX IDX_USER_TO_ROOM_RELATION_ROOM_ID ON USER_TO_ROOM_RELATION(ROOM_ID);",
    "CREATE TABLE TEXT_MESSAGE (TEXT_MESSAGE_ID INTEGER PRIMARY KEY, USER_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT "
    "NULL, PARENT_TEXT_MESSAGE_ID INTEGER NOT NULL, TEXT_MESSAGE_TYPE INTEGER NOT NULL, TEXT_MARKUP_TYPE INTEGER NOT "
    "NULL, TEXT_MESSAGE_TEXT TEXT, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS "
    "INTEGER NOT NULL, FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), FOREIGN KEY (ROOM_ID) REFERENCES ROOM "
    "(ROOM_ID));",
    "CREATE INDEX IDX_TEXT_MESSAGE_USER_ID ON TEXT_MESSAGE(USER_ID);",
    "CREATE INDEX IDX_TEXT_MESSAGE_ROOM_ID ON TEXT_MESSAGE(ROOM_ID);",
    "CREATE TABLE ATTACHMENT (ATTACHMENT_ID INTEGER PRIMARY KEY, TEXT_MESSAGE_ID INTEGER NOT NULL, ROOM_ID INTEGER "
    "NOT NULL, ATTACHMENT_STATE INTEGER NOT NULL, FILE_NAME TEXT, FILE_SIZE INTEGER NOT NULL, FILE_CHECKSUM BLOB, "
    "PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY "
    "(TEXT_MESSAGE_ID) REFERENCES TEXT_MESSAGE (TEXT_MESSAGE_ID), FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID));",
    "CREATE INDEX IDX_ATTACHMENT_TEXT_MESSAGE_ID ON ATTACHMENT(TEXT_MESSAGE_ID);",
    "CREATE INDEX IDX_ATTACHMENT_ROOM_ID ON ATTACHMENT(ROOM_ID);",
    "CREATE TABLE ATTACHMENT_UPLOAD_TASK (ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, STATE INTEGER NOT "
    "NULL, FOREIGN KEY (ATTACHMENT_ID) REFERENCES ATTACHMENT (ATTACHMENT_ID));",
    "CREATE TABLE ATTACHMENT_DOWNLOAD_TASK (ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, STATE INTEGER NOT "
    "NULL, FOREIGN KEY (ATTACHMENT_ID) REFERENCES ATTACHMENT (ATTACHMENT_ID));",
    "CREATE TABLE LOCAL_DATA_ITEM (LOCAL_DATA_ITEM_ID INTEGER PRIMARY KEY, DATA_TYPE INTEGER NOT NULL, DATA BLOB);",
    "CREATE INDEX IDX_LOCAL_DATA_ITEM_DATA_TYPE ON LOCAL_DATA_ITEM(DATA_TYPE);",
    "CREATE TABLE SERVER_PROPERTY (TYPE INTEGER PRIMARY KEY, DATA BLOB);",
    "CREATE TABLE USER_SESSION_SNAPSHOT (USER_SESSION_ID TEXT PRIMARY KEY, USER_ID INTEGER NOT NULL, PROPERTIES BLOB "
    "NOT NULL, LAST_ACCESSED_BY_CLIENT_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (USER_ID) REFERENCES USER "
    "(USER_ID));",
};

// Returns one entry per output line, so an expected schema needs one entry per statement in the
// same order. Without the command the calling test fails through ADD_FAILURE and gets an empty
// list, since a fatal assertion cannot be used in a function that returns a value.
QStringList schemaByCommand(const QString& databasePath)
{
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        ADD_FAILURE() << "the sqlite3 command is missing (scripts/install-deps.sh installs it)";
        return {};
    }
    QProcess process;
    process.start(sqlite3, { databasePath, QStringLiteral(".schema") });
    EXPECT_TRUE(process.waitForFinished(kGenerousWaitMs));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST_F(StorageTest, FreshDatabaseHoldsExactlyTheSchema)
{
    EXPECT_EQ(schemaByCommand(m_databasePath), kFreshSchema);
    // Opening an existing file must neither repeat nor add to the schema, hence the second
    // comparison.
    reopen();
    EXPECT_EQ(schemaByCommand(m_databasePath), kFreshSchema);
}

TEST_F(StorageTest, SnapshotTriggersAreExactlyThoseOfEveryOtherTable)
{
    // A fresh database has no triggers; they are expected once an item of this data type has been
    // stored.
    m_storage->localDataItemDao()->insertOrReplaceLocalDataItem(
        LocalDataItem(1, LocalDataItemDataType::StorageCache, QByteArray("snapshot")));
    // The sqlite3 command is another connection and sees the triggers only after the commit.
    endTurn();
    QStringList expected = kFreshSchema;
    const QStringList tables
        = { "ID_COUNTER", "USER", "USER_PICTURE", "ROOM", "USER_TO_ROOM_RELATION", "TEXT_MESSAGE", "ATTACHMENT",
              "ATTACHMENT_UPLOAD_TASK", "ATTACHMENT_DOWNLOAD_TASK", "SERVER_PROPERTY", "USER_SESSION_SNAPSHOT" };
    // The lists are compared entry by entry, so both the table order and the order INSERT, DELETE,
    // UPDATE matter. For USER and INSERT the text begins "CREATE TRIGGER ON_USER_ROW_INSERT AFTER
    // INSERT ON USER". LOCAL_DATA_ITEM has no triggers of its own.
    for (const QString& table : tables) {
        for (const QString operation : { "INSERT", "DELETE", "UPDATE" }) {
            expected.append(QStringLiteral("CREATE TRIGGER ON_%1_ROW_%2 AFTER %2 ON %1 BEGIN DELETE FROM "
                                           "LOCAL_DATA_ITEM WHERE DATA_TYPE = 2;END;")
                                .arg(table, operation));
        }
    }
    // Eleven tables with three operations each give 33 triggers. A new table in the schema needs
    // an entry in the list above and a new number here.
    EXPECT_EQ(expected.size(), kFreshSchema.size() + 33);
    EXPECT_EQ(schemaByCommand(m_databasePath), expected);
}

// SQLite by default ignores foreign keys unless a connection turns them on, so this shows that the
// storage's connection does. Both directions are tried: a picture without its user, and the
// deletion of a user who still has a picture.
TEST_F(StorageTest, ForeignKeysAreEnforced)
{
    UserPictureDao* pictures = m_storage->userPictureDao();
    EXPECT_THROW(
        pictures->insertOrReplaceUserPicture(UserPicture(7, "img", UserPictureProperties(), 1, 2)), DataLayerException);
    m_storage->userDao()->insertOrReplaceUser(testUser(7, "seven"));
    pictures->insertOrReplaceUserPicture(UserPicture(7, "img", UserPictureProperties(), 1, 2));
    EXPECT_THROW(m_storage->userDao()->deleteUserByUserId(7), DataLayerException);
}

TEST_F(StorageTest, ReopeningKeepsRowsAndCounters)
{
    UserDao* users = m_storage->userDao();
    EXPECT_EQ(users->nextUserId(), 1);
    users->insertOrReplaceUser(testUser(1, "one"));
    // No endTurn() comes first: the row and the counter reach the file through the commit made
    // when the old storage is destroyed.
    reopen();
    EXPECT_EQ(m_storage->userDao()->selectUserByUserId(1).userName(), QStringLiteral("one"));
    EXPECT_EQ(m_storage->userDao()->nextUserId(), 2);
    endTurn();
    // The table keeps the next id, not the last one: ids 1 and 2 were handed out, so it holds 3.
    EXPECT_EQ(raw("SELECT * FROM ID_COUNTER"), QStringList { "1|3" });
}

TEST_F(StorageTest, IdsCountPerEntityKindFromOneAndAreNeverReused)
{
    storage_impl::IdCounter* counter = m_storage->daoContext()->idCounter();
    using storage_impl::EntityType;
    EXPECT_EQ(counter->nextId(EntityType::User), 1);
    endTurn();
    // The first column is the entity kind, 1 for users, and the second is the id to be handed out
    // next.
    EXPECT_EQ(raw("SELECT * FROM ID_COUNTER"), QStringList { "1|2" });
    EXPECT_EQ(counter->nextId(EntityType::User), 2);
    endTurn();
    EXPECT_EQ(raw("SELECT * FROM ID_COUNTER"), QStringList { "1|3" });
    // Each kind starts at 1 although two user ids are already taken, so the kinds do not share a
    // counter.
    for (const EntityType type :
        { EntityType::Room, EntityType::TextMessage, EntityType::Attachment, EntityType::LocalDataItem }) {
        EXPECT_EQ(counter->nextId(type), 1) << int(type);
    }
    // This row brings its own id and does not touch the counter. Ids 1 and 2 came from the
    // counter, so the next ones are 3 and 4, and the stored value ends at 5.
    m_storage->userDao()->insertOrReplaceUser(testUser(3, "three"));
    m_storage->userDao()->deleteUserByUserId(3);
    EXPECT_EQ(m_storage->userDao()->nextUserId(), 3);
    EXPECT_EQ(m_storage->userDao()->nextUserId(), 4);
    endTurn();
    EXPECT_EQ(
        raw("SELECT * FROM ID_COUNTER ORDER BY ENTITY_TYPE"), (QStringList { "1|5", "2|2", "3|2", "5|2", "6|2" }));
}

TEST_F(StorageTest, WritesOfOneTurnFormOneTransaction)
{
    // Set up before the first write, because that write is what triggers the BEGIN to be counted.
    StatementTrace trace(m_storage.get());
    UserDao* users = m_storage->userDao();
    users->insertOrReplaceUser(testUser(1, "one"));
    users->insertOrReplaceUser(testUser(2, "two"));
    // Reads of the same turn see the writes; another connection does not yet.
    EXPECT_EQ(users->selectAllUsers().size(), 2);
    EXPECT_TRUE(raw("SELECT USER_ID FROM USER").isEmpty());
    // Both inserts are still in the open transaction; nothing commits until the event loop runs.
    EXPECT_TRUE(automator()->isTransactionPending());
    endTurn();
    EXPECT_EQ(raw("SELECT USER_ID FROM USER ORDER BY USER_ID"), (QStringList { "1", "2" }));
    EXPECT_EQ(trace.count("BEGIN TRANSACTION"), 1);
    EXPECT_EQ(trace.count("COMMIT"), 1);

    // A turn of reads only, counting texts included, opens nothing.
    EXPECT_EQ(users->selectUserByUserName("one").userId(), 1);
    EXPECT_EQ(m_storage->userPictureDao()->selectUserPictureCount(), 0);
    EXPECT_FALSE(automator()->isTransactionPending());
    // Gives the event loop time to run a commit that the reads might have scheduled by mistake;
    // without it the unchanged counts below would prove little.
    runFor(20);
    EXPECT_EQ(trace.count("BEGIN TRANSACTION"), 1);
    EXPECT_EQ(trace.count("COMMIT"), 1);

    // A delete is a write as well, so it opens and commits a second transaction.
    users->deleteUserByUserId(2);
    endTurn();
    EXPECT_EQ(trace.count("BEGIN TRANSACTION"), 2);
    EXPECT_EQ(trace.count("COMMIT"), 2);
}

// User 9 does not exist, so the first picture breaks a foreign key. That undoes just the one
// statement: user 1, written before it, and the picture written after it are both committed.
TEST_F(StorageTest, FailedStatementKeepsTheTurnsEarlierWrites)
{
    m_storage->userDao()->insertOrReplaceUser(testUser(1, "one"));
    EXPECT_THROW(
        m_storage->userPictureDao()->insertOrReplaceUserPicture(UserPicture(9, "img", UserPictureProperties(), 1, 2)),
        DataLayerException);
    // The failed statement is reset and reusable.
    m_storage->userPictureDao()->insertOrReplaceUserPicture(UserPicture(1, "img", UserPictureProperties(), 1, 2));
    endTurn();
    EXPECT_EQ(raw("SELECT USER_ID FROM USER"), QStringList { "1" });
    EXPECT_EQ(raw("SELECT USER_ID FROM USER_PICTURE"), QStringList { "1" });
}

TEST_F(StorageTest, DestroyingTheStorageCommitsTheOpenTransaction)
{
    m_storage->userDao()->insertOrReplaceUser(testUser(1, "one"));
    // The event loop has not run since the insert, so only the destructor can have committed the
    // row.
    m_storage.reset();
    EXPECT_EQ(raw("SELECT USER_ID FROM USER"), QStringList { "1" });
}

TEST_F(StorageTest, FailedCommitLeavesTheNextTurnWorking)
{
    // Deferred foreign keys make COMMIT itself fail, and SQLite then keeps the transaction.
    m_storage->daoContext()->execute("PRAGMA defer_foreign_keys = ON");
    // User 5 does not exist, yet the insert succeeds, because the deferred check waits for the
    // commit.
    m_storage->userPictureDao()->insertOrReplaceUserPicture(UserPicture(5, "img", UserPictureProperties(), 1, 2));
    EXPECT_THROW(automator()->commit(), DataLayerException);
    // The automator no longer counts the transaction as pending, although SQLite still has it
    // open. The next write has to cope with that difference.
    EXPECT_FALSE(automator()->isTransactionPending());

    // The next turn's first write joins the kept transaction instead of failing on BEGIN.
    m_storage->userDao()->insertOrReplaceUser(testUser(5, "five"));
    EXPECT_TRUE(automator()->isTransactionPending());
    endTurn();
    EXPECT_EQ(raw("SELECT USER_ID FROM USER_PICTURE"), QStringList { "5" });
    // A commit without an open transaction does nothing.
    EXPECT_NO_THROW(automator()->commit());
}

// A caller that must know that its writes are on disk before it goes on (the start-up) learns
// it from the commit: a transaction SQLite rolled back by itself is no success.
TEST_F(StorageTest, ACommitSaysWhetherTheWritesAreOnDisk)
{
    UserDao* users = m_storage->userDao();
    users->insertOrReplaceUser(testUser(1, "one"));
    EXPECT_TRUE(automator()->commit());
    users->insertOrReplaceUser(testUser(2, "two"));
    // Id 1 is taken, and OR ROLLBACK answers the conflict by ending the whole transaction, which
    // also drops the insert of user 2.
    EXPECT_THROW(m_storage->daoContext()->execute("UPDATE OR ROLLBACK USER SET USER_ID = 1 WHERE USER_ID = 2"),
        DataLayerException);
    LogCapture log;
    // Here commit() reports the loss by returning false, whereas a COMMIT that SQLite refuses
    // makes it throw. Callers have to handle both.
    EXPECT_FALSE(automator()->commit());
    EXPECT_EQ(raw("SELECT USER_ID FROM USER"), QStringList { "1" });
    // Nothing open: nothing lost.
    EXPECT_TRUE(automator()->commit());
}

TEST_F(StorageTest, FailedCommitAtDestructionIsLoggedAndTheFileIsClosed)
{
    m_storage->daoContext()->execute("PRAGMA defer_foreign_keys = ON");
    m_storage->userPictureDao()->insertOrReplaceUserPicture(UserPicture(5, "img", UserPictureProperties(), 1, 2));
    // The capture has to exist before the reset, since the message is written during destruction.
    LogCapture log;
    // A destructor must not let an exception escape, so the failure can show only in the log.
    EXPECT_NO_THROW(m_storage.reset());
    EXPECT_TRUE(log.contains("Cannot commit the last transaction:"));
    EXPECT_TRUE(log.contains("constraint failed"));
    // The picture without a user was dropped together with its transaction when the connection
    // closed.
    EXPECT_TRUE(raw("SELECT USER_ID FROM USER_PICTURE").isEmpty());
    // Nothing was left locked or open: the file opens and takes writes again.
    reopen();
    m_storage->userDao()->insertOrReplaceUser(testUser(1, "one"));
    endTurn();
    EXPECT_EQ(raw("SELECT USER_ID FROM USER"), QStringList { "1" });
}

// Neither call may open a transaction or remove rows. The schema check also shows that saveCache()
// adds no triggers, unlike storing a StorageCache item through the DAO.
TEST_F(StorageTest, ClearAndSaveCacheChangeNothing)
{
    m_storage->userDao()->insertOrReplaceUser(testUser(1, "one"));
    endTurn();
    m_storage->clearCache();
    m_storage->saveCache();
    EXPECT_FALSE(automator()->isTransactionPending());
    EXPECT_EQ(m_storage->userDao()->selectAllUsers().size(), 1);
    EXPECT_EQ(schemaByCommand(m_databasePath), kFreshSchema);
}

// Answers kept by callers are current while the generation stays: it must move at every row
// written and at every rollback, and only then.
TEST_F(StorageTest, ChangeGenerationMovesAtEveryWrittenRowAndRollbackOnly)
{
    UserDao* users = m_storage->userDao();
    quint64 seen = m_storage->changeGeneration();
    // Compares with the value of the previous call and then remembers the new one, so each step is
    // judged by its own effect alone.
    const auto moved = [&] {
        const quint64 now = m_storage->changeGeneration();
        const bool hasMoved = now != seen;
        seen = now;
        return hasMoved;
    };
    struct Step {
        const char* what;
        std::function<void()> run;
        bool moves;
    };
    // The order matters, as each step works on the rows left by those before it. "delete of
    // nothing" needs user 2 to be gone already, and the rollback needs user 2 to be back to cause
    // a conflict.
    const Step steps[] = {
        { "read", [&] { users->selectAllUsers(); }, false },
        { "insert", [&] { users->insertOrReplaceUser(testUser(1, "one")); }, true },
        { "commit", [&] { endTurn(); }, false },
        { "replace", [&] { users->insertOrReplaceUser(testUser(1, "uno")); }, true },
        { "insert another", [&] { users->insertOrReplaceUser(testUser(2, "two")); }, true },
        { "delete", [&] { users->deleteUserByUserId(2); }, true },
        { "delete of nothing", [&] { users->deleteUserByUserId(2); }, false },
        { "insert again", [&] { users->insertOrReplaceUser(testUser(2, "two")); }, true },
        // The rows come back without a change being counted.
        { "rollback",
            [&] {
                // Moving user 1 to the taken id 2 rolls back all since the "commit" step. User 1
                // is therefore called "one" again, not "uno", and answers kept from before are out
                // of date.
                EXPECT_THROW(
                    m_storage->daoContext()->execute("UPDATE OR ROLLBACK USER SET USER_ID = 2 WHERE USER_ID = 1"),
                    DataLayerException);
            },
            true },
        { "read after the rollback", [&] { EXPECT_EQ(users->selectUserByUserId(1).userName(), "one"); }, false },
    };
    for (const Step& step : steps) {
        step.run();
        // Every step is checked, those that must not move the generation included: a needless move
        // would make callers discard answers that are still good.
        EXPECT_EQ(moved(), step.moves) << step.what;
    }
}

TEST_F(StorageTest, StatementsAreCachedByTheAddressOfTheirText)
{
    storage_impl::StatementCache* cache = m_storage->statementCache();
    SQLiteStatement* first = cache->prepare(kTextA);
    // The same address gives the same statement object. The equal text at another address gets its
    // own, so callers must pass a text that stays in place, such as a constant.
    EXPECT_EQ(cache->prepare(kTextA), first);
    EXPECT_NE(cache->prepare(kTextB), first);
    EXPECT_FALSE(automator()->isTransactionPending());
}

// What a turn tells clients is handed to the gate; it must go out only once another connection
// can read the turn's writes, and never when they are not on disk.
class CommitGateStorageTest : public StorageTest {
protected:
    // Hands the gate a probe that records, when released, the user ids another connection
    // reads at that moment.
    void probe(const QString& name)
    {
        // The first callback runs on release and the second on refusal. Both capture the fixture,
        // so they must have run before it is destroyed.
        CommitGate::instance().hold(
            [this, name] {
                // The query runs at release time on its own connection, so a release that came
                // before the commit would show up as missing ids.
                outcomes.append(name + QLatin1Char(':') + raw("SELECT USER_ID FROM USER ORDER BY USER_ID").join(','));
            },
            [this, name] { outcomes.append(name + QStringLiteral(":refused")); });
    }

    // Entries stand in the order in which the callbacks ran, such as "write:1,2" for a release and
    // "failed:refused" for a refusal.
    QStringList outcomes;
};

TEST_F(CommitGateStorageTest, WhatAWritingTurnSentLeavesAfterItsCommit)
{
    CommitGate& gate = CommitGate::instance();
    // A read opens no transaction, so the gate is not holding and the probe runs at once; with no
    // users yet it records "read:" and no ids.
    m_storage->userDao()->selectAllUsers();
    EXPECT_FALSE(gate.isHolding());
    probe("read");
    EXPECT_EQ(outcomes, QStringList { "read:" });

    m_storage->userDao()->insertOrReplaceUser(testUser(1, "one"));
    EXPECT_TRUE(gate.isHolding());
    probe("write");
    // Written after the first probe was handed over, yet that probe lists user 2 as well, because
    // it is released after the commit of the whole turn.
    m_storage->userDao()->insertOrReplaceUser(testUser(2, "two"));
    probe("second write");
    EXPECT_EQ(outcomes, QStringList { "read:" });
    endTurn();
    EXPECT_EQ(outcomes, (QStringList { "read:", "write:1,2", "second write:1,2" }));
    EXPECT_FALSE(gate.isHolding());
}

TEST_F(CommitGateStorageTest, AFailedCommitRefusesWhatItHeldAndItsRetryReleasesTheNext)
{
    // A valid row in the same transaction. It is kept through the failed commit, which is why the
    // later probe reads user 1 next to user 5.
    m_storage->userDao()->insertOrReplaceUser(testUser(1, "one"));
    // Deferred foreign keys make COMMIT itself fail; SQLite keeps the transaction.
    m_storage->daoContext()->execute("PRAGMA defer_foreign_keys = ON");
    m_storage->userPictureDao()->insertOrReplaceUserPicture(UserPicture(5, "img", UserPictureProperties(), 1, 2));
    probe("failed");
    EXPECT_THROW(automator()->commit(), DataLayerException);
    // The refusal is final: when the retry succeeds, "failed" does not run a second time.
    EXPECT_EQ(outcomes, QStringList { "failed:refused" });
    EXPECT_FALSE(CommitGate::instance().isHolding());

    // The next turn's writes join the kept transaction; its commit carries both turns.
    m_storage->userDao()->insertOrReplaceUser(testUser(5, "five"));
    probe("retried");
    endTurn();
    EXPECT_EQ(outcomes, (QStringList { "failed:refused", "retried:1,5" }));
}

TEST_F(CommitGateStorageTest, ATransactionSQLiteRolledBackByItselfIsNotReportedAsCommitted)
{
    UserDao* users = m_storage->userDao();
    users->insertOrReplaceUser(testUser(1, "one"));
    users->insertOrReplaceUser(testUser(2, "two"));
    // Held for users 1 and 2, whose rows are about to be rolled back.
    probe("lost");
    // A conflict under OR ROLLBACK ends the whole transaction, as some I/O failures do.
    EXPECT_THROW(m_storage->daoContext()->execute("UPDATE OR ROLLBACK USER SET USER_ID = 2 WHERE USER_ID = 1"),
        DataLayerException);
    // The turn goes on in a transaction of its own, which commits.
    users->insertOrReplaceUser(testUser(3, "three"));
    // The message is expected while the turn ends, so the capture starts just before that.
    LogCapture log;
    endTurn();
    // The turn's last commit succeeds, but it carries only user 3, so it must not release a
    // callback that vouched for users 1 and 2.
    EXPECT_EQ(outcomes, QStringList { "lost:refused" });
    EXPECT_EQ(raw("SELECT USER_ID FROM USER"), QStringList { "3" });
    EXPECT_TRUE(log.contains("SQLite rolled back a transaction after an error"));
    EXPECT_FALSE(CommitGate::instance().isHolding());

    // After the loss the gate works as usual: the next turn is released and reads users 3 and 4.
    users->insertOrReplaceUser(testUser(4, "four"));
    probe("next");
    endTurn();
    EXPECT_EQ(outcomes, (QStringList { "lost:refused", "next:3,4" }));
}

// Clients whose answers one commit released come back a moment later: the first of them must
// not take a commit (and its disk syncs) of its own while the others are on their way.
class GroupCommitTest : public CommitGateStorageTest {
protected:
    // The base has to run first, since automator() reaches through the storage created there.
    void SetUp() override
    {
        CommitGateStorageTest::SetUp();
        // Longer than any test runs: only a complete group ends the wait.
        automator()->setMinCommitDelay(std::chrono::hours(1));
    }
    void TearDown() override
    {
        // The gate is shared by all tests in the process and one test here switches it off. Doing
        // this in TearDown() restores it even when that test fails early.
        CommitGate::instance().setEnabled(true);
        CommitGateStorageTest::TearDown();
    }

    // One client request that writes a user and hands over its answer.
    void request(qint64 userId)
    {
        // Announces the request before its write, so that the write can count towards the expected
        // group.
        CommitGate::instance().requestTaken();
        m_storage->userDao()->insertOrReplaceUser(testUser(userId, QStringLiteral("u%1").arg(userId)));
        probe(QStringLiteral("u%1").arg(userId));
    }

    // Three requests in one turn: one commit, after which a group of three is expected back.
    void commitAGroupOfThree()
    {
        request(1);
        request(2);
        request(3);
        endTurn();
        // Drops the answers of users 1 to 3, so that later checks see only those of the returning
        // requests.
        outcomes.clear();
    }
};

// Requests 4, 5 and 6 form the expected group of three. The delay is an hour, so endTurn() can
// succeed only because the third one completes the group.
TEST_F(GroupCommitTest, TheFirstBackWaitsForTheOthersAndAllShareOneCommit)
{
    commitAGroupOfThree();
    // Starts after the first group, whose own COMMIT would otherwise be counted.
    StatementTrace trace(m_storage.get());
    request(4);
    // Asks directly whether the commit is due. With one of three back it is not, so the
    // transaction stays open and the answer held.
    automator()->commitWhenDue();
    EXPECT_TRUE(automator()->isTransactionPending());
    EXPECT_TRUE(outcomes.isEmpty());
    request(5);
    // A request that writes nothing does not count towards the group.
    CommitGate::instance().requestTaken();
    EXPECT_TRUE(automator()->isTransactionPending());
    request(6);
    endTurn();
    EXPECT_EQ(trace.count("COMMIT"), 1);
    // One commit carried all three writes, so each answer already finds the users of the other
    // two.
    EXPECT_EQ(outcomes, (QStringList { "u4:1,2,3,4,5,6", "u5:1,2,3,4,5,6", "u6:1,2,3,4,5,6" }));
}

// With the gate switched off, answers do not wait for a commit, so holding one back for a group
// would gain nothing: the first of three commits at once.
TEST_F(GroupCommitTest, NothingWaitsWhileAnswersGoOutAtOnce)
{
    commitAGroupOfThree();
    CommitGate::instance().setEnabled(false);
    StatementTrace trace(m_storage.get());
    request(4);
    automator()->commitWhenDue();
    EXPECT_FALSE(automator()->isTransactionPending());
    EXPECT_EQ(trace.count("COMMIT"), 1);
}

TEST_F(GroupCommitTest, AGroupThatDoesNotComeBackIsWaitedForOnlyBriefly)
{
    // Replaces the hour set in SetUp(); with it, endTurn() would give up before the commit came.
    automator()->setMinCommitDelay(storage_impl::TransactionAutomator::kDefaultMinCommitDelay);
    commitAGroupOfThree();
    request(4);
    // Only one of the three expected requests is back, so here the elapsed delay ends the wait,
    // not a full group.
    endTurn();
    EXPECT_EQ(outcomes, QStringList { "u4:1,2,3,4" });
}

} // namespace
