/*
 * Builds SQLite files in the previous format for tests, with plain SQL and hand-made blobs. The
 * constructor opens a named Qt connection and creates the tables when the file is new; exec() and
 * the destructor find that connection again by its name, so no database handle is kept as a
 * member. fillSample() writes its rows through exec() and makes its profile blobs with the
 * v8_records functions, which tests can also call on their own.
 */
#include "V8DatabaseFile.h"

#include "HandBuiltItems.h"
#include "PushNotificationOptions.h"
#include "ServerProperty.h"
#include "ServerPropertyType.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// SERVER_PROPERTY has no key, so that a test can make its copy fail with a repeated type.
const char* const kV8Schema[] = {
    "CREATE TABLE ID_COUNTER (ENTITY_TYPE INTEGER PRIMARY KEY, NEXT_ENTITY_ID INTEGER)",
    "CREATE TABLE ROOM (ROOM_ID INTEGER PRIMARY KEY, ROOM_TYPE INTEGER NOT NULL, ROOM_NAME TEXT, "
    "LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL)",
    "CREATE TABLE USER (USER_ID INTEGER PRIMARY KEY, USER_NAME TEXT UNIQUE NOT NULL, PASSWORD_HASH TEXT NOT NULL, "
    "ACCOUNT_STATUS INTEGER NOT NULL, USER_ROLES INTEGER, PROFILE_FIELDS BLOB, LAST_MODIFIED_UTC_MILLIS INTEGER)",
    "CREATE TABLE USER_TO_ROOM_RELATION (USER_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, STATE INTEGER)",
    "CREATE TABLE USER_PICTURE (USER_ID INTEGER PRIMARY KEY, USER_PICTURE_DATA BLOB, LAST_MODIFIED_UTC_MILLIS INTEGER)",
    "CREATE TABLE TEXT_MESSAGE (TEXT_MESSAGE_ID INTEGER PRIMARY KEY, USER_ID INTEGER, ROOM_ID INTEGER, "
    "PARENT_TEXT_MESSAGE_ID INTEGER, CONTENT_TYPE INTEGER, CONTENT BLOB, PRIORITY INTEGER, METADATA BLOB, "
    "CREATED_UTC_MILLIS INTEGER, LAST_MODIFIED_UTC_MILLIS INTEGER)",
    "CREATE TABLE ATTACHMENT (ATTACHMENT_ID INTEGER PRIMARY KEY, TEXT_MESSAGE_ID INTEGER, ROOM_ID INTEGER, "
    "ATTACHMENT_STATE INTEGER, FILE_NAME TEXT, FILE_SIZE INTEGER, FILE_CHECKSUM BLOB, FILE_METADATA BLOB, "
    "HAS_THUMBNAIL INTEGER, LAST_MODIFIED_UTC_MILLIS INTEGER)",
    "CREATE TABLE ATTACHMENT_DOWNLOAD_TASK (ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, STATE INTEGER)",
    "CREATE TABLE ATTACHMENT_UPLOAD_TASK (ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, STATE INTEGER)",
    "CREATE TABLE LOCAL_DATA_ITEM (LOCAL_DATA_ITEM_ID INTEGER PRIMARY KEY, DATA_TYPE INTEGER, DATA BLOB)",
    "CREATE TABLE SERVER_PROPERTY (TYPE INTEGER, DATA BLOB)",
};

} // namespace

namespace v8_records {

QByteArray stringList(const QStringList& values)
{
    using namespace hand_built_items;
    QByteArray bytes = typed<qint32>(27, qint32(values.size()));
    for (const QString& value : values) {
        const QByteArray utf8 = value.toUtf8();
        bytes += littleEndian<qint32>(qint32(utf8.size())) + utf8;
    }
    return bytes;
}

// A whole profile is several of these items joined with +. Neither the key nor the type of the
// value is checked, so a test can also build fields that the convertor must reject.
QByteArray profileField(qint16 key, const QByteArray& valueItem)
{
    using namespace hand_built_items;
    return byteArray(int16(key) + valueItem);
}

} // namespace v8_records

// The connection name is derived from the path, so two objects must not be alive for the same path
// at once: the second would replace the connection of the first.
V8DatabaseFile::V8DatabaseFile(const QString& path)
    : m_connectionName(QStringLiteral("v8-test:") + path)
{
    // This has to be asked before open(), because SQLite creates a missing file. A file that
    // exists but is empty gets no tables.
    const bool isNew = !QFileInfo::exists(path);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    database.setDatabaseName(path);
    EXPECT_TRUE(database.open()) << database.lastError().text().toStdString();
    if (!isNew) {
        return;
    }
    for (const char* statement : kV8Schema) {
        exec(QString::fromLatin1(statement));
    }
}

V8DatabaseFile::~V8DatabaseFile()
{
    // The handle here is a temporary that is gone at the end of the statement. Qt wants no handle
    // left in use when removeDatabase() is called.
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Values are bound by position, the first to the first question mark. A failed assertion returns
// from this function only; the caller goes on with its next statement and the test is marked as
// failed.
void V8DatabaseFile::exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    ASSERT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
    for (int i = 0; i < values.size(); ++i) {
        query.bindValue(i, values[i]);
    }
    ASSERT_TRUE(query.exec()) << sql.toStdString() << ": " << query.lastError().text().toStdString();
}

// The ids are fixed, so this needs empty tables: a second call would fail on the primary keys.
void V8DatabaseFile::fillSample()
{
    using namespace hand_built_items;
    using v8_records::profileField;
    exec("INSERT INTO ID_COUNTER VALUES (1, 4), (2, 3), (3, 5), (5, 2), (6, 2)");
    exec("INSERT INTO ROOM VALUES (1, 1, 'General', 1000), (2, 0, 'Private talk', 2000)");
    // Four fields under the keys 2, 4, 6 and 11. The date of birth is a Julian day number, 2451545
    // being 1 January 2000, and the e-mail field holds two addresses.
    const QByteArray profile = profileField(2, string("Ada")) + profileField(4, string("Lovelace"))
        + profileField(6, int64(2451545)) + profileField(11, v8_records::stringList({ "ada@example.org", "a@b.c" }));
    const QString insertUser = "INSERT INTO USER VALUES (?, ?, ?, ?, ?, ?, ?)";
    exec(insertUser, { 1, "ada", "hash-1", 0, 3, profile, 3000 });
    exec(insertUser, { 2, "bob", "hash-2", 1, 2, QByteArray(), 4000 });
    // Damaged profile bytes: the user is still copied, with default properties.
    exec(insertUser, { 3, "carol", "hash-3", 0, QVariant(), QByteArray("\xff\x01", 2), 5000 });
    exec("INSERT INTO USER_TO_ROOM_RELATION VALUES (1, 1, 5), (2, 1, 10), (1, 2, 0), (3, 2, NULL)");
    exec("INSERT INTO USER_PICTURE VALUES (?, ?, ?)", { 1, QByteArray("\x89PNG picture", 12), 6000 });

    const QString insertMessage = "INSERT INTO TEXT_MESSAGE VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    exec(insertMessage, { 1, 1, 1, 0, 1, QByteArray("Hello, wörld"), 3, QByteArray(), 7000, 7100 });
    // Keys and values alternate: key 1 with 256 makes it an issue, key 4 with 3 a bug, and key 5
    // assigns it to user 2, who is bob.
    const QByteArray issue = int8(1) + int16(256) + int8(4) + int8(3) + int8(5) + int64(2);
    exec(insertMessage, { 2, 2, 1, 0, 3, QByteArray("**fix it**"), 1, issue, 8000, 8100 });
    // A reply to message 2 whose metadata is a single damaged byte. The metadata of message 4
    // below is well formed but has the unknown key 7.
    exec(insertMessage, { 3, 1, 1, 2, 5, QByteArray("x^2"), 4, QByteArray("\xfe", 1), 9000, 9100 });
    exec(insertMessage, { 4, 3, 2, 0, 2, QByteArray("<b>hi</b>"), 9, int8(7) + int8(0), 9500, 9600 });
    exec("INSERT INTO ATTACHMENT VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        { 1, 1, 1, 15, "report.pdf", 1234, QByteArray(20, '\x11'), QByteArray("old metadata"), 1, 10000 });
    exec("INSERT INTO ATTACHMENT_DOWNLOAD_TASK VALUES (1, '/tmp/down/report.pdf', 2)");
    exec("INSERT INTO ATTACHMENT_UPLOAD_TASK VALUES (1, '/tmp/up/report.pdf', 1)");
    exec("INSERT INTO LOCAL_DATA_ITEM VALUES (?, ?, ?)", { 1, 0, QByteArray("local") });
    // Unlike the hand-built blobs above, this one is serialized by ServerProperty itself.
    exec("INSERT INTO SERVER_PROPERTY VALUES (?, ?)",
        { int(ServerPropertyType::PushNotificationOptions),
            ServerProperty::fromPushNotificationOptions(PushNotificationOptions(false)).data() });
}

// A file that cannot be opened gives the same empty result as an empty file, so a comparison of
// two results does not prove that the files exist.
QByteArray V8DatabaseFile::fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
