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
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <cstddef>
#include <exception>
#include <iterator>
#include <memory>
#include <utility>

#include <sqlite3.h>

namespace {

// One table of the current schema: its column definitions, the columns an insert fills (in
// schema order), the columns read from the previous table of the same name, and the value of
// each current column made of them by the conversion functions below.
struct V8ToV9Table {
    const char* name;
    const char* definition;
    const char* currentColumns;
    const char* previousColumns;
    const char* conversions;
};

// In copy order: every referenced row comes before the rows that refer to it.
constexpr V8ToV9Table kV8ToV9Tables[] = {
    { "ID_COUNTER", "ENTITY_TYPE INTEGER PRIMARY KEY, NEXT_ENTITY_ID INTEGER", "ENTITY_TYPE, NEXT_ENTITY_ID",
        "ENTITY_TYPE, NEXT_ENTITY_ID", "v8_value(ENTITY_TYPE), v8_value(NEXT_ENTITY_ID)" },
    { "ROOM",
        "ROOM_ID INTEGER PRIMARY KEY, ROOM_TYPE INTEGER NOT NULL, ROOM_NAME TEXT, PROPERTIES BLOB, "
        "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL",
        "ROOM_ID, ROOM_TYPE, ROOM_NAME, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS",
        "ROOM_ID, ROOM_TYPE, ROOM_NAME, LAST_MODIFIED_UTC_MILLIS",
        "v8_value(ROOM_ID), v8_value(ROOM_TYPE), v8_value(ROOM_NAME), NULL, v8_value(LAST_MODIFIED_UTC_MILLIS), "
        "v8_value(LAST_MODIFIED_UTC_MILLIS)" },
    { "USER",
        "USER_ID INTEGER PRIMARY KEY, USER_NAME TEXT UNIQUE NOT NULL, PASSWORD_HASH TEXT NOT NULL, "
        "ACCOUNT_STATUS INTEGER NOT NULL, IS_ADMIN INTEGER NOT NULL, PROPERTIES BLOB, "
        "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL",
        "USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, IS_ADMIN, PROPERTIES, CREATED_UTC_MILLIS, "
        "LAST_MODIFIED_UTC_MILLIS",
        "USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, USER_ROLES, PROFILE_FIELDS, LAST_MODIFIED_UTC_MILLIS",
        "v8_value(USER_ID), v8_value(USER_NAME), v8_value(PASSWORD_HASH), v8_value(ACCOUNT_STATUS), "
        "v8_is_admin(USER_ROLES), v8_user_properties(PROFILE_FIELDS), v8_value(LAST_MODIFIED_UTC_MILLIS), "
        "v8_value(LAST_MODIFIED_UTC_MILLIS)" },
    { "USER_TO_ROOM_RELATION",
        "USER_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, PROPERTIES BLOB, PRIMARY KEY (USER_ID, ROOM_ID), "
        "FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID)",
        "USER_ID, ROOM_ID, PROPERTIES", "USER_ID, ROOM_ID, STATE",
        "v8_value(USER_ID), v8_value(ROOM_ID), v8_relation_properties(STATE)" },
    { "USER_PICTURE",
        "USER_ID INTEGER PRIMARY KEY, IMAGE_DATA BLOB, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, "
        "LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID)",
        "USER_ID, IMAGE_DATA, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS",
        "USER_ID, USER_PICTURE_DATA, LAST_MODIFIED_UTC_MILLIS",
        "v8_value(USER_ID), v8_value(USER_PICTURE_DATA), v8_picture_properties(), v8_value(LAST_MODIFIED_UTC_MILLIS), "
        "v8_value(LAST_MODIFIED_UTC_MILLIS)" },
    { "TEXT_MESSAGE",
        "TEXT_MESSAGE_ID INTEGER PRIMARY KEY, USER_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, "
        "PARENT_TEXT_MESSAGE_ID INTEGER NOT NULL, TEXT_MESSAGE_TYPE INTEGER NOT NULL, "
        "TEXT_MARKUP_TYPE INTEGER NOT NULL, TEXT_MESSAGE_TEXT TEXT, PROPERTIES BLOB, "
        "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, "
        "FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID)",
        "TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, TEXT_MESSAGE_TYPE, TEXT_MARKUP_TYPE, "
        "TEXT_MESSAGE_TEXT, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS",
        "TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, CONTENT_TYPE, CONTENT, PRIORITY, METADATA, "
        "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS",
        "v8_value(TEXT_MESSAGE_ID), v8_value(USER_ID), v8_value(ROOM_ID), v8_value(PARENT_TEXT_MESSAGE_ID), "
        "v8_message_type(TEXT_MESSAGE_ID, PRIORITY, METADATA), v8_markup_type(CONTENT_TYPE), v8_text(CONTENT), "
        "v8_message_properties(TEXT_MESSAGE_ID, PRIORITY, METADATA), v8_value(CREATED_UTC_MILLIS), "
        "v8_value(LAST_MODIFIED_UTC_MILLIS)" },
    { "ATTACHMENT",
        "ATTACHMENT_ID INTEGER PRIMARY KEY, TEXT_MESSAGE_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, "
        "ATTACHMENT_STATE INTEGER NOT NULL, FILE_NAME TEXT, FILE_SIZE INTEGER NOT NULL, FILE_CHECKSUM BLOB, "
        "PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, "
        "FOREIGN KEY (TEXT_MESSAGE_ID) REFERENCES TEXT_MESSAGE (TEXT_MESSAGE_ID), "
        "FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID)",
        "ATTACHMENT_ID, TEXT_MESSAGE_ID, ROOM_ID, ATTACHMENT_STATE, FILE_NAME, FILE_SIZE, FILE_CHECKSUM, PROPERTIES, "
        "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS",
        "ATTACHMENT_ID, TEXT_MESSAGE_ID, ROOM_ID, ATTACHMENT_STATE, FILE_NAME, FILE_SIZE, FILE_CHECKSUM, "
        "FILE_METADATA, HAS_THUMBNAIL, LAST_MODIFIED_UTC_MILLIS",
        "v8_value(ATTACHMENT_ID), v8_value(TEXT_MESSAGE_ID), v8_value(ROOM_ID), v8_value(ATTACHMENT_STATE), "
        "v8_value(FILE_NAME), v8_value(FILE_SIZE), v8_value(FILE_CHECKSUM), v8_attachment_properties(HAS_THUMBNAIL), "
        "v8_value(LAST_MODIFIED_UTC_MILLIS), v8_value(LAST_MODIFIED_UTC_MILLIS)" },
    { "ATTACHMENT_DOWNLOAD_TASK",
        "ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, STATE INTEGER NOT NULL, "
        "FOREIGN KEY (ATTACHMENT_ID) REFERENCES ATTACHMENT (ATTACHMENT_ID)",
        "ATTACHMENT_ID, FILE_PATH_NAME, STATE", "ATTACHMENT_ID, FILE_PATH_NAME, STATE",
        "v8_value(ATTACHMENT_ID), v8_value(FILE_PATH_NAME), v8_value(STATE)" },
    { "ATTACHMENT_UPLOAD_TASK",
        "ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, STATE INTEGER NOT NULL, "
        "FOREIGN KEY (ATTACHMENT_ID) REFERENCES ATTACHMENT (ATTACHMENT_ID)",
        "ATTACHMENT_ID, FILE_PATH_NAME, STATE", "ATTACHMENT_ID, FILE_PATH_NAME, STATE",
        "v8_value(ATTACHMENT_ID), v8_value(FILE_PATH_NAME), v8_value(STATE)" },
    { "LOCAL_DATA_ITEM", "LOCAL_DATA_ITEM_ID INTEGER PRIMARY KEY, DATA_TYPE INTEGER NOT NULL, DATA BLOB",
        "LOCAL_DATA_ITEM_ID, DATA_TYPE, DATA", "LOCAL_DATA_ITEM_ID, DATA_TYPE, DATA",
        "v8_value(LOCAL_DATA_ITEM_ID), v8_value(DATA_TYPE), v8_value(DATA)" },
    { "SERVER_PROPERTY", "TYPE INTEGER PRIMARY KEY, DATA BLOB", "TYPE, DATA", "TYPE, DATA",
        "v8_value(TYPE), v8_value(DATA)" },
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

// The connection under a QSQLITE database: the copy runs its statements on it directly.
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

    void bindText(int parameter, const QByteArray& utf8)
    {
        if (sqlite3_bind_text(m_statement, parameter, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT)
            != SQLITE_OK) {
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

private:
    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// A previous value as QSQLITE's QSqlQuery::value reads it.
QVariant v8Value(sqlite3_value* value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
        return sqlite3_value_double(value);
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_value_blob(value)), sqlite3_value_bytes(value));
    default:
        return QString(reinterpret_cast<const QChar*>(sqlite3_value_text16(value)),
            sqlite3_value_bytes16(value) / qsizetype(sizeof(QChar)));
    }
}

// A current value stored as QSQLITE's QSqlQuery::bindValue stores it: null values, null
// strings and null byte arrays as NULL.
void v8Result(sqlite3_context* context, const QVariant& value)
{
    if (value.isNull()) {
        sqlite3_result_null(context);
    } else if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray* bytes = static_cast<const QByteArray*>(value.constData());
        if (bytes->isNull()) {
            sqlite3_result_null(context);
        } else {
            sqlite3_result_blob(context, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
        }
    } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::Bool) {
        sqlite3_result_int(context, value.toInt());
    } else if (value.typeId() == QMetaType::Double) {
        sqlite3_result_double(context, value.toDouble());
    } else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::UInt) {
        sqlite3_result_int64(context, value.toLongLong());
    } else {
        const QString text = value.toString();
        if (text.isNull()) {
            sqlite3_result_null(context);
        } else {
            sqlite3_result_text16(context, text.utf16(), int(text.size() * qsizetype(sizeof(QChar))), SQLITE_TRANSIENT);
        }
    }
}

} // namespace

// What the conversion functions share during one upgrade. A message's type and properties are
// two columns made of one decoding: the type, the first of them, decodes the row and the
// properties take the result. An exception a conversion throws is kept here and thrown again
// by the copy in place of the error SQLite reports for it.
struct V8RowConversions {
    // Most messages carry no metadata: their properties depend on the priority alone, and
    // encoding them once per priority spares most of the copy's work.
    QHash<int, QByteArray> bareMessageProperties;
    qint64 decodedMessageId = 0;
    bool hasDecodedMessage = false;
    QByteArray decodedMessageProperties;
    std::exception_ptr failure;
    // The rows each copy inserted, in the order of the tables.
    qint64 copiedRows[std::size(kV8ToV9Tables)] = {};
};

namespace {

// One current value made of a row's previous values.
using V8Conversion = QVariant (*)(V8RowConversions* conversions, sqlite3_value** values);

template <V8Conversion convert> void v8ConversionFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    auto* conversions = static_cast<V8RowConversions*>(sqlite3_user_data(context));
    try {
        v8Result(context, convert(conversions, values));
    } catch (...) {
        conversions->failure = std::current_exception();
        sqlite3_result_error(context, "conversion failed", -1);
    }
}

QVariant v8Unchanged(V8RowConversions*, sqlite3_value** values)
{
    return v8Value(values[0]);
}

// A value copied unchanged. Numbers, NULL and blobs come out of QSQLITE's reading and binding
// as they went in, except the empty blob, which reads as a null byte array.
void v8UnchangedFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    switch (sqlite3_value_type(values[0])) {
    case SQLITE_TEXT:
        v8ConversionFunction<v8Unchanged>(context, 1, values);
        return;
    case SQLITE_BLOB:
        if (sqlite3_value_bytes(values[0]) == 0) {
            sqlite3_result_null(context);
            return;
        }
        break;
    default:
        break;
    }
    sqlite3_result_value(context, values[0]);
}

QVariant v8Text(V8RowConversions*, sqlite3_value** values)
{
    return QString::fromUtf8(v8Value(values[0]).toByteArray());
}

// A message's content decoded as UTF-8. Valid UTF-8 decodes to the very bytes it is stored
// as, unless it begins with U+FEFF, which the decoding drops, or U+FFFE, which SQLite takes for
// a byte order mark of the UTF-16 text it is handed.
void v8TextFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    if (sqlite3_value_type(values[0]) == SQLITE_BLOB) {
        const char* bytes = static_cast<const char*>(sqlite3_value_blob(values[0]));
        const QByteArrayView utf8(bytes, sqlite3_value_bytes(values[0]));
        if (!utf8.isEmpty() && !utf8.startsWith("\xef\xbb\xbf") && !utf8.startsWith("\xef\xbf\xbe")
            && utf8.isValidUtf8()) {
            sqlite3_result_text(context, bytes, int(utf8.size()), SQLITE_TRANSIENT);
            return;
        }
    }
    v8ConversionFunction<v8Text>(context, 1, values);
}

QVariant v8IsAdmin(V8RowConversions*, sqlite3_value** values)
{
    // Bit 0 of the previous roles is the administrator role.
    return (v8Value(values[0]).toLongLong() & 1) != 0 ? 1 : 0;
}

QVariant v8UserProperties(V8RowConversions*, sqlite3_value** values)
{
    return V8ToV9DatabaseConvertor::userPropsFromSerializedProfileFields(v8Value(values[0]).toByteArray())
        .toByteArray();
}

QVariant v8RelationProperties(V8RowConversions*, sqlite3_value** values)
{
    const qint32 state = v8Value(values[0]).toInt();
    return UserToRoomRelationProperties(
        (state & 1) != 0, (state & 2) != 0, (state & 4) != 0, (state & 8) != 0, RoomPermissions())
        .toByteArray();
}

QVariant v8PictureProperties(V8RowConversions*, sqlite3_value**)
{
    return UserPictureProperties().toByteArray();
}

// Values: the message id, PRIORITY and METADATA.
QVariant v8MessageType(V8RowConversions* conversions, sqlite3_value** values)
{
    const TextMessagePriority priority = TextMessagePriority::fromInt(v8Value(values[1]).toInt());
    const QByteArray metadata = v8Value(values[2]).toByteArray();
    TextMessageType type = TextMessageType::Regular;
    QByteArray propertyBytes
        = metadata.isEmpty() ? conversions->bareMessageProperties.value(int(priority.value())) : QByteArray();
    if (propertyBytes.isNull()) {
        TextMessageProperties properties;
        properties.setPriority(priority);
        V8ToV9DatabaseConvertor::processSerializedTextMessageMetadata(metadata, &type, &properties);
        propertyBytes = properties.toByteArray();
        if (metadata.isEmpty()) {
            conversions->bareMessageProperties.insert(int(priority.value()), propertyBytes);
        }
    }
    conversions->decodedMessageId = sqlite3_value_int64(values[0]);
    conversions->hasDecodedMessage = true;
    conversions->decodedMessageProperties = propertyBytes;
    return int(type.value());
}

QVariant v8MessageProperties(V8RowConversions* conversions, sqlite3_value** values)
{
    if (!conversions->hasDecodedMessage || conversions->decodedMessageId != sqlite3_value_int64(values[0])) {
        v8MessageType(conversions, values);
    }
    conversions->hasDecodedMessage = false;
    return conversions->decodedMessageProperties;
}

QVariant v8MarkupType(V8RowConversions*, sqlite3_value** values)
{
    const int contentType = v8Value(values[0]).toInt();
    const bool isMarkup = contentType == TextMarkupType::TextHtml || contentType == TextMarkupType::TextMarkdown
        || contentType == TextMarkupType::TextCode;
    return isMarkup ? contentType : int(TextMarkupType::TextPlain);
}

QVariant v8AttachmentProperties(V8RowConversions*, sqlite3_value** values)
{
    AttachmentProperties properties;
    properties.setHasThumbnail(v8Value(values[0]).toInt() != 0);
    return properties.toByteArray();
}

// The conversion functions the copies' statements call, on the connection of the current file.
void registerV8Conversions(sqlite3* connection, V8RowConversions* conversions)
{
    using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
    const struct {
        const char* name;
        int valueCount;
        Function function;
    } functions[] = {
        { "v8_value", 1, v8UnchangedFunction },
        { "v8_text", 1, v8TextFunction },
        { "v8_is_admin", 1, v8ConversionFunction<v8IsAdmin> },
        { "v8_user_properties", 1, v8ConversionFunction<v8UserProperties> },
        { "v8_relation_properties", 1, v8ConversionFunction<v8RelationProperties> },
        { "v8_picture_properties", 0, v8ConversionFunction<v8PictureProperties> },
        { "v8_message_type", 3, v8ConversionFunction<v8MessageType> },
        { "v8_message_properties", 3, v8ConversionFunction<v8MessageProperties> },
        { "v8_markup_type", 1, v8ConversionFunction<v8MarkupType> },
        { "v8_attachment_properties", 1, v8ConversionFunction<v8AttachmentProperties> },
    };
    for (const auto& function : functions) {
        if (sqlite3_create_function_v2(connection, function.name, function.valueCount, SQLITE_UTF8, conversions,
                function.function, nullptr, nullptr, nullptr)
            != SQLITE_OK) {
            throwV8SqliteError(connection, "Unable to execute statement");
        }
    }
}

// The schema name of the previous file on the connection of the current one.
constexpr const char* kV8Schema = "v8";

// Copies the rows of one previous table into the current one with one INSERT ... SELECT on the
// current connection, which reads the previous file attached to it; the conversion functions
// make the current columns exactly as binding their values row by row did.
void copyV8Table(
    const QSqlDatabase& from, const QSqlDatabase& to, const V8ToV9Table& table, V8RowConversions* conversions)
{
    LogTableCvt log(QString::fromLatin1(table.name));
    // Prepared where the previous table has always been read, so that a missing table or
    // column is reported as it always was.
    V8Statement(v8SqliteHandle(from),
        QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(table.previousColumns), QLatin1String(table.name)));
    // A number, which sorts before any text or blob, is kept as it is without a function call.
    QString values = QString::fromLatin1(table.conversions);
    values.replace(QRegularExpression(QStringLiteral("v8_value\\((\\w+)\\)")),
        QStringLiteral("CASE WHEN \\1 < '' THEN \\1 ELSE v8_value(\\1) END"));
    V8Statement copy(v8SqliteHandle(to),
        QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 FROM %4.%1")
            .arg(QLatin1String(table.name), QLatin1String(table.currentColumns), values, QLatin1String(kV8Schema)));
    try {
        copy.next();
    } catch (const QSqlError&) {
        if (conversions->failure) {
            std::rethrow_exception(std::exchange(conversions->failure, nullptr));
        }
        throw;
    }
    conversions->copiedRows[&table - kV8ToV9Tables] = sqlite3_changes64(v8SqliteHandle(to));
    log.end();
}

// Attaches the previous file, read-only, to the connection of the current one.
void attachV8ForReading(const QSqlDatabase& database, const QString& previousPath)
{
    QUrl uri = QUrl::fromLocalFile(previousPath);
    uri.setQuery(QStringLiteral("mode=ro"));
    V8Statement attach(v8SqliteHandle(database), QStringLiteral("ATTACH DATABASE ? AS ") + QLatin1String(kV8Schema));
    attach.bindText(1, uri.toEncoded());
    attach.next();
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

} // namespace

V8ToV9DatabaseConvertor::V8ToV9DatabaseConvertor() = default;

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
        // For the read-only attachment of the previous file.
        m_v9Database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        if (!m_v9Database.open()) {
            throw m_v9Database.lastError();
        }
        m_rowConversions = std::make_unique<V8RowConversions>();
        registerV8Conversions(v8SqliteHandle(m_v9Database), m_rowConversions.get());
        attachV8ForReading(m_v9Database, previousPath);
        v8ExecOrThrow(m_v9Database, QStringLiteral("PRAGMA foreign_keys = ON"));
        v8ExecOrThrow(m_v9Database, QStringLiteral("BEGIN TRANSACTION"));
        // The copy's reads of the previous file take a shared lock of their own, held to the
        // commit; taken at once, it leaves a writer no time to queue for the file in between.
        v8ExecOrThrow(
            m_v9Database, QStringLiteral("SELECT COUNT(*) FROM %1.sqlite_master").arg(QLatin1String(kV8Schema)));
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
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kIdCounterTable], m_rowConversions.get());
}

void V8ToV9DatabaseConvertor::convertRoomTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kRoomTable], m_rowConversions.get());
}

void V8ToV9DatabaseConvertor::convertUserTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kUserTable], m_rowConversions.get());
}

void V8ToV9DatabaseConvertor::convertUserToRoomRelationTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kUserToRoomRelationTable], m_rowConversions.get());
}

void V8ToV9DatabaseConvertor::convertUserPictureTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kUserPictureTable], m_rowConversions.get());
}

void V8ToV9DatabaseConvertor::convertTextMessageTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kTextMessageTable], m_rowConversions.get());
}

void V8ToV9DatabaseConvertor::convertAttachmentTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kAttachmentTable], m_rowConversions.get());
}

void V8ToV9DatabaseConvertor::convertAttachmentDownloadTaskTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kAttachmentDownloadTaskTable], m_rowConversions.get());
}

void V8ToV9DatabaseConvertor::convertAttachmentUploadTaskTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kAttachmentUploadTaskTable], m_rowConversions.get());
}

void V8ToV9DatabaseConvertor::convertLocalDataItemTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kLocalDataItemTable], m_rowConversions.get());
}

void V8ToV9DatabaseConvertor::convertServerPropertyTable()
{
    copyV8Table(m_v8Database, m_v9Database, kV8ToV9Tables[kServerPropertyTable], m_rowConversions.get());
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
    // The committed file holds the rows its transaction inserted: counting them there again
    // would read every page of it once more.
    for (std::size_t i = 0; i < std::size(kV8ToV9Tables); ++i) {
        const V8ToV9Table& table = kV8ToV9Tables[i];
        QSqlQuery previous(m_v8Database);
        v8ExecOrThrow(previous, QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table.name));
        if (!previous.next() || previous.value(0).toLongLong() != m_rowConversions->copiedRows[i]) {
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
