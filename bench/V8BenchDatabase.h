#pragma once

// A database of the previous format written with plain sqlite3, for the benchmarks that time its
// upgrade or a server started on it: the previous tables, and the byte forms of the previous
// records.
#include <QByteArray>
#include <QtEndian>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline const char* const kV8BenchSchema[] = {
    "CREATE TABLE ID_COUNTER (ENTITY_TYPE INTEGER PRIMARY KEY, NEXT_ENTITY_ID INTEGER)",
    "CREATE TABLE ROOM (ROOM_ID INTEGER PRIMARY KEY, ROOM_TYPE INTEGER NOT NULL, ROOM_NAME TEXT, "
    "LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL)",
    "CREATE TABLE USER (USER_ID INTEGER PRIMARY KEY, USER_NAME TEXT UNIQUE NOT NULL, PASSWORD_HASH TEXT NOT NULL, "
    "ACCOUNT_STATUS INTEGER NOT NULL, USER_ROLES INTEGER, PROFILE_FIELDS BLOB, LAST_MODIFIED_UTC_MILLIS INTEGER)",
    "CREATE TABLE USER_TO_ROOM_RELATION (USER_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, STATE INTEGER, "
    "PRIMARY KEY (USER_ID, ROOM_ID))",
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
    "CREATE TABLE SERVER_PROPERTY (TYPE INTEGER PRIMARY KEY, DATA BLOB)",
};

// Runs one statement; a benchmark whose database cannot be written stops.
inline void benchExec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), error);
        std::abort();
    }
}

// A previous-format item: type code, then the value little-endian.
template <typename T> QByteArray benchItem(char code, T value)
{
    QByteArray bytes(1 + qsizetype(sizeof(T)), code);
    qToLittleEndian<T>(value, bytes.data() + 1);
    return bytes;
}

inline QByteArray benchByteArrayItem(const QByteArray& value)
{
    return benchItem<qint32>(24, qint32(value.size())) + value;
}

inline QByteArray benchStringItem(const QByteArray& utf8)
{
    return benchItem<qint32>(26, qint32(utf8.size())) + utf8;
}
