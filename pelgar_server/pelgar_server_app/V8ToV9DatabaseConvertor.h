#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class TextMessageProperties;
class TextMessageType;
class UserProperties;
struct V8RowConversions;

// Turns the database of the previous format, "pelgar_server_database_v8.db", into the current
// "pelgar_server_database_v9.db" beside it, once per storage folder, before the storage opens
// the current file. The previous file is only read. The copy is one transaction written to a
// file of its own, which takes the current name only when it is complete and checked: a failed
// or interrupted upgrade leaves no current file, so the next start tries again.
class V8ToV9DatabaseConvertor {
public:
    static constexpr const char* kPreviousFileName = "pelgar_server_database_v8.db";
    static constexpr const char* kCurrentFileName = "pelgar_server_database_v9.db";
    // The file the copy is written to until it is complete.
    static constexpr const char* kPartialFileName = "pelgar_server_database_v9.db.partial";
    // A blob of the previous format longer than this is treated as one that does not parse:
    // real ones are a few KiB, and decoding may take several times its size in memory.
    static constexpr qsizetype kMaxSerializedRecordSize = 16 * 1024 * 1024;

    V8ToV9DatabaseConvertor();
    ~V8ToV9DatabaseConvertor();
    V8ToV9DatabaseConvertor(const V8ToV9DatabaseConvertor&) = delete;
    V8ToV9DatabaseConvertor& operator=(const V8ToV9DatabaseConvertor&) = delete;

    // False only when an upgrade was attempted and failed (the reason is logged); true when
    // there was nothing to do or the upgrade succeeded.
    bool tryToConvertIfNotExists(const QString& storageDir);

    // The previous format's serialized records. Damaged items are logged as warnings and
    // skipped; nothing throws.
    // Updates the type and properties from a message's METADATA; what it does not mention
    // keeps the value the caller set.
    static void processSerializedTextMessageMetadata(
        const QByteArray& metadata, TextMessageType* type, TextMessageProperties* properties);
    // The property block inside METADATA: last edit time and read timestamps.
    static void processSerializedTextMessageMetadataProperties(
        const QByteArray& block, TextMessageProperties* properties);
    // A user's PROFILE_FIELDS as the current user properties.
    static UserProperties userPropsFromSerializedProfileFields(const QByteArray& profileFields);

private:
    void createTables();
    void convertTables();
    void convertIdCounterTable();
    void convertRoomTable();
    void convertUserTable();
    void convertUserToRoomRelationTable();
    void convertUserPictureTable();
    void convertTextMessageTable();
    void convertAttachmentTable();
    void convertAttachmentDownloadTaskTable();
    void convertAttachmentUploadTaskTable();
    void convertLocalDataItemTable();
    void convertServerPropertyTable();
    void verifyCopy();
    void closeDatabases();

    QSqlDatabase m_v8Database;
    QSqlDatabase m_v9Database;
    std::unique_ptr<V8RowConversions> m_rowConversions;
};
