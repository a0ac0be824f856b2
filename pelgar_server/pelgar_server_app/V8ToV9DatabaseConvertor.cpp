#include "V8ToV9DatabaseConvertor.h"

#include "AttachmentProperties.h"
#include "TextMarkupType.h"
#include "TextMessagePriority.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"
#include "UserPictureProperties.h"
#include "UserProperties.h"
#include "UserToRoomRelationProperties.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <exception>

#include <sqlite3.h>

namespace {

// One table of the current schema: its column definitions, the columns an insert fills (in
// schema order) and the columns read from the previous table of the same name.
struct V8ToV9Table {
    const char* name;
    const char* definition;
    const char* currentColumns;
    const char* previousColumns;
};

// In copy order: every referenced row comes before the rows that refer to it.
constexpr V8ToV9Table kV8ToV9Tables[] = {
    { "ID_COUNTER", "ENTITY_TYPE INTEGER PRIMARY KEY, NEXT_ENTITY_ID INTEGER", "ENTITY_TYPE, NEXT_ENTITY_ID",
        "ENTITY_TYPE, NEXT_ENTITY_ID" },
    { "ROOM",
        "ROOM_ID INTEGER PRIMARY KEY, ROOM_TYPE INTEGER NOT NULL, ROOM_NAME TEXT, PROPERTIES BLOB, "
        "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL",
        "ROOM_ID, ROOM_TYPE, ROOM_NAME, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS",
        "ROOM_ID, ROOM_TYPE, ROOM_NAME, LAST_MODIFIED_UTC_MILLIS" },
    { "USER",
        "USER_ID INTEGER PRIMARY KEY, USER_NAME TEXT UNIQUE NOT NULL, PASSWORD_HASH TEXT NOT NULL, "
        "ACCOUNT_STATUS INTEGER NOT NULL, IS_ADMIN INTEGER NOT NULL, PROPERTIES BLOB, "
        "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL",
        "USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, IS_ADMIN, PROPERTIES, CREATED_UTC_MILLIS, "
        "LAST_MODIFIED_UTC_MILLIS",
        "USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, USER_ROLES, PROFILE_FIELDS, LAST_MODIFIED_UTC_MILLIS" },
    { "USER_TO_ROOM_RELATION",
        "USER_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, PROPERTIES BLOB, PRIMARY KEY (USER_ID, ROOM_ID), "
        "FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID)",
        "USER_ID, ROOM_ID, PROPERTIES", "USER_ID, ROOM_ID, STATE" },
    { "USER_PICTURE",
        "USER_ID INTEGER PRIMARY KEY, IMAGE_DATA BLOB, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, "
        "LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID)",
        "USER_ID, IMAGE_DATA, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS",
        "USER_ID, USER_PICTURE_DATA, LAST_MODIFIED_UTC_MILLIS" },
    { "TEXT_MESSAGE",
        "TEXT_MESSAGE_ID INTEGER PRIMARY KEY, USER_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, "
        "PARENT_TEXT_MESSAGE_ID INTEGER NOT NULL, TEXT_MESSAGE_TYPE INTEGER NOT NULL, "
        "TEXT_MARKUP_TYPE INTEGER NOT NULL, TEXT_MESSAGE_TEXT TEXT, PROPERTIES BLOB, "
        "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, "
        "FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID)",
        "TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, TEXT_MESSAGE_TYPE, TEXT_MARKUP_TYPE, "
        "TEXT_MESSAGE_TEXT, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS",
        "TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, CONTENT_TYPE, CONTENT, PRIORITY, METADATA, "
        "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS" },
    { "ATTACHMENT",
        "ATTACHMENT_ID INTEGER PRIMARY KEY, TEXT_MESSAGE_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, "
        "ATTACHMENT_STATE INTEGER NOT NULL, FILE_NAME TEXT, FILE_SIZE INTEGER NOT NULL, FILE_CHECKSUM BLOB, "
        "PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, "
        "FOREIGN KEY (TEXT_MESSAGE_ID) REFERENCES TEXT_MESSAGE (TEXT_MESSAGE_ID), "
        "FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID)",
        "ATTACHMENT_ID, TEXT_MESSAGE_ID, ROOM_ID, ATTACHMENT_STATE, FILE_NAME, FILE_SIZE, FILE_CHECKSUM, PROPERTIES, "
        "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS",
        "ATTACHMENT_ID, TEXT_MESSAGE_ID, ROOM_ID, ATTACHMENT_STATE, FILE_NAME, FILE_SIZE, FILE_CHECKSUM, "
        "FILE_METADATA, HAS_THUMBNAIL, LAST_MODIFIED_UTC_MILLIS" },
    { "ATTACHMENT_DOWNLOAD_TASK",
        "ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, STATE INTEGER NOT NULL, "
        "FOREIGN KEY (ATTACHMENT_ID) REFERENCES ATTACHMENT (ATTACHMENT_ID)",
        "ATTACHMENT_ID, FILE_PATH_NAME, STATE", "ATTACHMENT_ID, FILE_PATH_NAME, STATE" },
    { "ATTACHMENT_UPLOAD_TASK",
        "ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, STATE INTEGER NOT NULL, "
        "FOREIGN KEY (ATTACHMENT_ID) REFERENCES ATTACHMENT (ATTACHMENT_ID)",
        "ATTACHMENT_ID, FILE_PATH_NAME, STATE", "ATTACHMENT_ID, FILE_PATH_NAME, STATE" },
    { "LOCAL_DATA_ITEM", "LOCAL_DATA_ITEM_ID INTEGER PRIMARY KEY, DATA_TYPE INTEGER NOT NULL, DATA BLOB",
        "LOCAL_DATA_ITEM_ID, DATA_TYPE, DATA", "LOCAL_DATA_ITEM_ID, DATA_TYPE, DATA" },
    { "SERVER_PROPERTY", "TYPE INTEGER PRIMARY KEY, DATA BLOB", "TYPE, DATA", "TYPE, DATA" },
};

enum V8ToV9TableIndex {
    kIdCounterTable,
    kRoomTable,
    kUserTable,
    kUserToRoomRelationTable,
    kUserPictureTable,
    kTextMessageTable,
    kAttachmentTable,
    kAttachmentDownloadTaskTable,
    kAttachmentUploadTaskTable,
    kLocalDataItemTable,
    kServerPropertyTable,
};

// Logs the start and the end of one table's copy with its time.
class LogTableCvt {
public:
    explicit LogTableCvt(const QString& tableName)
        : m_tableName(tableName)
    {
        qDebug().noquote().nospace() << "    Converting " << m_tableName << " table...";
        m_timer.start();
    }

    void end() const
    {
        qDebug().noquote().nospace() << "    Done converting " << m_tableName << " table."
                                     << " (" << m_timer.elapsed() << " ms)";
    }

private:
    QString m_tableName;
    QElapsedTimer m_timer;
};

void v8ExecOrThrow(QSqlQuery& query, const QString& sql)
{
    if (!query.exec(sql)) {
        throw query.lastError();
    }
}

void v8ExecOrThrow(const QSqlDatabase& database, const QString& sql)
{
    QSqlQuery query(database);
    v8ExecOrThrow(query, sql);
}

// The connection under a QSQLITE database: the copy loop steps statements on it directly,
// without a QSqlQuery's bookkeeping for every row.
sqlite3* v8SqliteHandle(const QSqlDatabase& database)
{
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        throw QSqlError(QStringLiteral("Not an SQLite connection"), QString(), QSqlError::ConnectionError);
    }
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Worded as QSQLITE words its errors, which the log has always shown.
[[noreturn]] void throwV8SqliteError(sqlite3* connection, const char* what)
{
    throw QSqlError(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(connection)), QSqlError::StatementError,
        QString::number(sqlite3_extended_errcode(connection)));
}

class V8Statement {
public:
    V8Statement(sqlite3* connection, const QString& sql)
        : m_connection(connection)
    {
        if (sqlite3_prepare_v2(connection, sql.toUtf8().constData(), -1, &m_statement, nullptr) != SQLITE_OK) {
            throwV8SqliteError(connection, "Unable to execute statement");
        }
    }
    ~V8Statement() { sqlite3_finalize(m_statement); }
    V8Statement(const V8Statement&) = delete;
    V8Statement& operator=(const V8Statement&) = delete;

    // A column as QSQLITE's QSqlQuery::value reads it.
    QVariant value(int column) const
    {
        switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_INTEGER:
            return qint64(sqlite3_column_int64(m_statement, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(m_statement, column);
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                sqlite3_column_bytes(m_statement, column));
        default:
            return QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(m_statement, column)),
                sqlite3_column_bytes16(m_statement, column) / qsizetype(sizeof(QChar)));
        }
    }

    // A parameter as QSQLITE's QSqlQuery::bindValue binds it: null values, null strings and
    // null byte arrays as NULL.
    void bindValue(int index, const QVariant& value)
    {
        const int parameter = index + 1;
        int result = SQLITE_OK;
        if (value.isNull()) {
            result = sqlite3_bind_null(m_statement, parameter);
        } else if (value.typeId() == QMetaType::QByteArray) {
            const QByteArray* bytes = static_cast<const QByteArray*>(value.constData());
            result = bytes->isNull()
                ? sqlite3_bind_null(m_statement, parameter)
                : sqlite3_bind_blob(m_statement, parameter, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::Bool) {
            result = sqlite3_bind_int(m_statement, parameter, value.toInt());
        } else if (value.typeId() == QMetaType::Double) {
            result = sqlite3_bind_double(m_statement, parameter, value.toDouble());
        } else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::UInt) {
            result = sqlite3_bind_int64(m_statement, parameter, value.toLongLong());
        } else {
            const QString text = value.toString();
            result = text.isNull() ? sqlite3_bind_null(m_statement, parameter)
                                   : sqlite3_bind_text16(m_statement, parameter, text.utf16(),
                                       int(text.size() * qsizetype(sizeof(QChar))), SQLITE_TRANSIENT);
        }
        if (result != SQLITE_OK) {
            throwV8SqliteError(m_connection, "Unable to bind parameters");
        }
    }

    // True while there is a row; throws on an error.
    bool next()
    {
        const int result = sqlite3_step(m_statement);
        if (result != SQLITE_ROW && result != SQLITE_DONE) {
            throwV8SqliteError(m_connection, "Unable to fetch row");
        }
        return result == SQLITE_ROW;
    }

    void execute()
    {
        next();
        sqlite3_reset(m_statement);
    }

private:
    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// Streams the rows of one previous table into the current one: one cursor and one prepared
// insert, whose parameters bindRow(row, insert) binds in column order.
template <typename BindRow>
void copyV8Table(const QSqlDatabase& from, const QSqlDatabase& to, const V8ToV9Table& table, BindRow bindRow)
{
    LogTableCvt log(QString::fromLatin1(table.name));
    V8Statement select(v8SqliteHandle(from),
        QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(table.previousColumns), QLatin1String(table.name)));
    const QString currentColumns = QString::fromLatin1(table.currentColumns);
    const qsizetype columnCount = currentColumns.count(QLatin1Char(',')) + 1;
    QStringList placeholders;
    placeholders.fill(QStringLiteral("?"), columnCount);
    V8Statement insert(v8SqliteHandle(to),
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(QLatin1String(table.name), currentColumns, placeholders.join(QLatin1Char(','))));
    while (select.next()) {
        bindRow(select, &insert);
        insert.execute();
    }
    log.end();
}

// Binds the first columns of the row unchanged, in their order.
void bindV8Unchanged(const V8Statement& row, V8Statement* insert, int count)
{
    for (int i = 0; i < count; ++i) {
        insert->bindValue(i, row.value(i));
    }
}

QString v8FilePath(const QString& storageDir, const char* fileName)
{
    return QFileInfo(QDir(storageDir), QString::fromLatin1(fileName)).absoluteFilePath();
}

// A database file and its journal.
void removeV8DatabaseFile(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// Takes the shared lock of the previous file and holds it, in one read transaction, until its
// connection closes: another process's writes cannot be committed in between, so the copy and
// its check see one state of the file. A writer that holds it longer than the driver's busy
// time-out fails the upgrade, which the next start repeats.
void lockV8DatabaseForReading(const QSqlDatabase& database)
{
    QSqlQuery query(database);
    v8ExecOrThrow(query, QStringLiteral("BEGIN"));
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) || !query.next()) {
        const QSqlError error = query.lastError();
        // The driver reports SQLite's extended codes; SQLITE_BUSY (5) is their low byte.
        if ((error.nativeErrorCode().toInt() & 0xff) == 5) {
            throw QSqlError(QStringLiteral("The previous database is in use by another process; the upgrade is "
                                           "tried again at the next start (")
                    + error.text() + QLatin1Char(')'),
                QString(), QSqlError::ConnectionError);
        }
        throw error;
    }
}

// The empty byte array a previous row has no counterpart for, stored as SQL NULL.
const QVariant& v8NullBlob()
{
    static const QVariant value(QMetaType(QMetaType::QByteArray));
    return value;
}

} // namespace

V8ToV9DatabaseConvertor::~V8ToV9DatabaseConvertor()
{
    closeDatabases();
}

bool V8ToV9DatabaseConvertor::tryToConvertIfNotExists(const QString& storageDir)
{
    const QString previousPath = v8FilePath(storageDir, kPreviousFileName);
    const QString currentPath = v8FilePath(storageDir, kCurrentFileName);
    const QString partialPath = v8FilePath(storageDir, kPartialFileName);
    // A current file of 0 bytes holds no database: an interrupted copy under another name, a
    // full disk or a stray touch leaves one, and taking it would start on an empty database.
    const QFileInfo current(currentPath);
    if (!QFileInfo(storageDir).isDir() || !QFileInfo::exists(previousPath)
        || (current.exists() && current.size() > 0)) {
        return true;
    }

    qDebug() << "Start converting database from v8 to v9...";
    QElapsedTimer timer;
    timer.start();
    // What an interrupted attempt left behind, and an empty current file.
    removeV8DatabaseFile(partialPath);
    removeV8DatabaseFile(currentPath);
    try {
        m_v8Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), previousPath);
        m_v8Database.setDatabaseName(previousPath);
        // The previous file is never changed, not even by a journal rollback.
        m_v8Database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!m_v8Database.open()) {
            throw m_v8Database.lastError();
        }
        lockV8DatabaseForReading(m_v8Database);
        m_v9Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), partialPath);
        m_v9Database.setDatabaseName(partialPath);
        if (!m_v9Database.open()) {
            throw m_v9Database.lastError();
        }
        v8ExecOrThrow(m_v9Database, QStringLiteral("PRAGMA foreign_keys = ON"));
        v8ExecOrThrow(m_v9Database, QStringLiteral("BEGIN TRANSACTION"));
        createTables();
        convertTables();
        v8ExecOrThrow(m_v9Database, QStringLiteral("COMMIT"));
        verifyCopy();
        closeDatabases();
        if (!QFile::rename(partialPath, currentPath)) {
            throw QSqlError(QStringLiteral("Cannot rename ") + partialPath + QStringLiteral(" to ") + currentPath,
                QString(), QSqlError::UnknownError);
        }
    } catch (const QSqlError& error) {
        qCritical() << "Database conversion failed:" << error.text();
        closeDatabases();
        removeV8DatabaseFile(partialPath);
        return false;
    } catch (...) {
        qCritical() << "Database conversion failed:"
                    << "unspecified error";
        closeDatabases();
        removeV8DatabaseFile(partialPath);
        return false;
    }
    qDebug("Done converting database. (%lld ms)", timer.elapsed());
    return true;
}

void V8ToV9DatabaseConvertor::createTables()
{
    qDebug() << "  Creating tables...";
    QElapsedTimer timer;
    timer.start();
    for (const V8ToV9Table& table : kV8ToV9Tables) {
        v8ExecOrThrow(m_v9Database,
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                .arg(QLatin1String(table.name), QLatin1String(table.definition)));
    }
    qDebug("  Done creating tables. (%lld ms)", timer.elapsed());
}

void V8ToV9DatabaseConvertor::convertTables()
{
    qDebug() << "  Converting tables...";
    QElapsedTimer timer;
    timer.start();
    // The whole copy is one transaction: a page cache too small for it spills, and each spill
    // syncs the journal first. 16 MiB at most, taken only as the copy grows.
    v8ExecOrThrow(m_v9Database, QStringLiteral("PRAGMA cache_size = -16384"));
    convertIdCounterTable();
    convertRoomTable();
    convertUserTable();
    convertUserToRoomRelationTable();
    convertUserPictureTable();
    convertTextMessageTable();
    convertAttachmentTable();
    convertAttachmentDownloadTaskTable();
    convertAttachmentUploadTaskTable();
    convertLocalDataItemTable();
    convertServerPropertyTable();
    qDebug("  Done converting tables. (%lld ms)", timer.elapsed());
}

void V8ToV9DatabaseConvertor::convertIdCounterTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kIdCounterTable],
        [](const V8Statement& row, V8Statement* insert) { bindV8Unchanged(row, insert, 2); });
}

void V8ToV9DatabaseConvertor::convertRoomTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kRoomTable], [](const V8Statement& row, V8Statement* insert) {
        bindV8Unchanged(row, insert, 3);
        insert->bindValue(3, v8NullBlob());
        insert->bindValue(4, row.value(3));
        insert->bindValue(5, row.value(3));
    });
}

void V8ToV9DatabaseConvertor::convertUserTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kUserTable], [](const V8Statement& row, V8Statement* insert) {
        bindV8Unchanged(row, insert, 4);
        // Bit 0 of the previous roles is the administrator role.
        insert->bindValue(4, (row.value(4).toLongLong() & 1) != 0 ? 1 : 0);
        insert->bindValue(5, userPropsFromSerializedProfileFields(row.value(5).toByteArray()).toByteArray());
        insert->bindValue(6, row.value(6));
        insert->bindValue(7, row.value(6));
    });
}

void V8ToV9DatabaseConvertor::convertUserToRoomRelationTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kUserToRoomRelationTable],
        [](const V8Statement& row, V8Statement* insert) {
            bindV8Unchanged(row, insert, 2);
            const qint32 state = row.value(2).toInt();
            const UserToRoomRelationProperties properties(
                (state & 1) != 0, (state & 2) != 0, (state & 4) != 0, (state & 8) != 0, RoomPermissions());
            insert->bindValue(2, properties.toByteArray());
        });
}

void V8ToV9DatabaseConvertor::convertUserPictureTable()
{
    copyV8Table(
        m_v8Database, m_v9Database, kV8ToV9Tables[kUserPictureTable], [](const V8Statement& row, V8Statement* insert) {
            bindV8Unchanged(row, insert, 2);
            const QByteArray properties = UserPictureProperties().toByteArray();
            insert->bindValue(2, properties.isNull() ? v8NullBlob() : QVariant(properties));
            insert->bindValue(3, row.value(2));
            insert->bindValue(4, row.value(2));
        });
}

void V8ToV9DatabaseConvertor::convertTextMessageTable()
{
    // Most messages carry no metadata: their properties depend on the priority alone, and
    // encoding them once per priority spares most of the copy's work.
    QHash<int, QByteArray> bareProperties;
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kTextMessageTable],
        [&bareProperties](const V8Statement& row, V8Statement* insert) {
            bindV8Unchanged(row, insert, 4);
            const TextMessagePriority priority = TextMessagePriority::fromInt(row.value(6).toInt());
            const QByteArray metadata = row.value(7).toByteArray();
            TextMessageType type = TextMessageType::Regular;
            QByteArray propertyBytes = metadata.isEmpty() ? bareProperties.value(int(priority.value())) : QByteArray();
            if (propertyBytes.isNull()) {
                TextMessageProperties properties;
                properties.setPriority(priority);
                processSerializedTextMessageMetadata(metadata, &type, &properties);
                propertyBytes = properties.toByteArray();
                if (metadata.isEmpty()) {
                    bareProperties.insert(int(priority.value()), propertyBytes);
                }
            }
            const int contentType = row.value(4).toInt();
            const bool isMarkup = contentType == TextMarkupType::TextHtml || contentType == TextMarkupType::TextMarkdown
                || contentType == TextMarkupType::TextCode;
            insert->bindValue(4, int(type.value()));
            insert->bindValue(5, isMarkup ? contentType : int(TextMarkupType::TextPlain));
            insert->bindValue(6, QString::fromUtf8(row.value(5).toByteArray()));
            insert->bindValue(7, propertyBytes);
            insert->bindValue(8, row.value(8));
            insert->bindValue(9, row.value(9));
        });
}

void V8ToV9DatabaseConvertor::convertAttachmentTable()
{
    copyV8Table(
        m_v8Database, m_v9Database, kV8ToV9Tables[kAttachmentTable], [](const V8Statement& row, V8Statement* insert) {
            // FILE_METADATA (column 7) has no counterpart.
            bindV8Unchanged(row, insert, 7);
            AttachmentProperties properties;
            properties.setHasThumbnail(row.value(8).toInt() != 0);
            insert->bindValue(7, properties.toByteArray());
            insert->bindValue(8, row.value(9));
            insert->bindValue(9, row.value(9));
        });
}

void V8ToV9DatabaseConvertor::convertAttachmentDownloadTaskTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kAttachmentDownloadTaskTable],
        [](const V8Statement& row, V8Statement* insert) { bindV8Unchanged(row, insert, 3); });
}

void V8ToV9DatabaseConvertor::convertAttachmentUploadTaskTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kAttachmentUploadTaskTable],
        [](const V8Statement& row, V8Statement* insert) { bindV8Unchanged(row, insert, 3); });
}

void V8ToV9DatabaseConvertor::convertLocalDataItemTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kLocalDataItemTable],
        [](const V8Statement& row, V8Statement* insert) { bindV8Unchanged(row, insert, 3); });
}

void V8ToV9DatabaseConvertor::convertServerPropertyTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kServerPropertyTable],
        [](const V8Statement& row, V8Statement* insert) { bindV8Unchanged(row, insert, 2); });
}

// The committed file must be sound and hold every previous row before it takes the current
// name.
void V8ToV9DatabaseConvertor::verifyCopy()
{
    QSqlQuery check(m_v9Database);
    v8ExecOrThrow(check, QStringLiteral("PRAGMA quick_check"));
    if (!check.next() || check.value(0).toString() != QStringLiteral("ok")) {
        throw QSqlError(QStringLiteral("The converted database fails its check: ") + check.value(0).toString(),
            QString(), QSqlError::UnknownError);
    }
    for (const V8ToV9Table& table : kV8ToV9Tables) {
        const QString count = QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table.name);
        QSqlQuery previous(m_v8Database);
        QSqlQuery current(m_v9Database);
        v8ExecOrThrow(previous, count);
        v8ExecOrThrow(current, count);
        if (!previous.next() || !current.next() || previous.value(0) != current.value(0)) {
            throw QSqlError(QStringLiteral("The converted table ") + QLatin1String(table.name)
                    + QStringLiteral(" does not hold every previous row"),
                QString(), QSqlError::UnknownError);
        }
    }
}

void V8ToV9DatabaseConvertor::closeDatabases()
{
    for (QSqlDatabase* database : { &m_v8Database, &m_v9Database }) {
        const QString connectionName = database->connectionName();
        database->close();
        *database = QSqlDatabase();
        if (!connectionName.isEmpty()) {
            QSqlDatabase::removeDatabase(connectionName);
        }
    }
}
