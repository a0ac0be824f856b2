#pragma once

#include "FieldTable.h"

// Field-table item types for the administrator's setting records that messages carry whole,
// each as one ByteArray item holding the record's own byte form.
namespace client_server_protocol_impl {

// An option record (self-registration, SMTP, push, TLS). Empty bytes read as the null record,
// after the record's own log line. Other bytes that the record cannot read fail the message:
// taken as the null record, a damaged setter would replace the stored options by defaults
// and be answered with success.
template <typename Record> struct OptionRecordItem {
    using Value = Record;
    static void write(ArgList& list, const Record& record) { list.appendByteArray(record.toByteArray()); }
    static bool read(ArgCursor& cursor, Record* record)
    {
        QByteArray bytes;
        if (!arg_item::ByteArrayItem::read(cursor, &bytes)) {
            return false;
        }
        const Record decoded = Record::fromByteArray(bytes);
        if (decoded.isNull() && !bytes.isEmpty()) {
            return false;
        }
        *record = decoded;
        return true;
    }
};
template <typename Record> inline constexpr OptionRecordItem<Record> optionRecordItem {};

// A permission record (GlobalPermissions, RoomPermissions), read over one with every field
// Inherited; bytes that the record refuses (it logs why) fail the message. Empty bytes are
// the record with every field Inherited.
template <typename Record> struct PermissionRecordItem {
    using Value = Record;
    static void write(ArgList& list, const Record& record) { list.appendByteArray(record.toByteArray()); }
    static bool read(ArgCursor& cursor, Record* record)
    {
        QByteArray bytes;
        Record decoded;
        if (!arg_item::ByteArrayItem::read(cursor, &bytes) || !Record::fromByteArray(bytes, &decoded)) {
            return false;
        }
        *record = decoded;
        return true;
    }
};
template <typename Record> inline constexpr PermissionRecordItem<Record> permissionRecordItem {};

} // namespace client_server_protocol_impl
