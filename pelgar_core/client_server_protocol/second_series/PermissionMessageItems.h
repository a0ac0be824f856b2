#pragma once

#include "FieldTable.h"

// Field-table item types of the room and permission messages.
namespace client_server_protocol_impl {

// A record (the permission records) as one ByteArray item of its own byte form. Bytes that
// the record's checked reader refuses fail the message instead of reading as defaults; empty
// bytes are what the record makes of them.
template <typename Record> struct CheckedRecordItem {
    using Value = Record;
    static void write(ArgList& list, const Record& record) { list.appendByteArray(record.toByteArray()); }
    static bool read(ArgCursor& cursor, Record* record)
    {
        QByteArray bytes;
        return arg_item::ByteArrayItem::read(cursor, &bytes) && Record::fromByteArray(bytes, record);
    }
};
template <typename Record> inline constexpr CheckedRecordItem<Record> checkedRecordItem {};

// An Int64 that reads as `absentValue` when the item is missing or of another type; always
// written.
template <qint64 absentValue> struct Int64OrAbsentItem {
    using Value = qint64;
    static void write(ArgList& list, qint64 value) { list.appendInt64(value); }
    static bool read(ArgCursor& cursor, qint64* value)
    {
        qint64 present = 0;
        if (cursor.list().getInt64(cursor.index(), &present)) {
            return arg_item::Int64Item::read(cursor, value);
        }
        *value = absentValue;
        return true;
    }
};

// Whether permission record bytes (the keyed form) hold a state number that PermissionState
// does not define, which the record reads as Inherited. False for bytes of another form.
bool hasUndefinedPermissionState(const QByteArray& permissionRecord);

} // namespace client_server_protocol_impl
