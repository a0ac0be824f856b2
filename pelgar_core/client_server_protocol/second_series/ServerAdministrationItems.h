#pragma once

#include "FieldTable.h"

// Field-table item types of the server administration messages.
namespace client_server_protocol_impl {

// An option record as one ByteArray item holding its byte form. Empty bytes keep the meaning
// that the record's reader gives them; other bytes that do not read as the record fail the
// message, so that a garbled record is never taken for a null (or default) one.
template <typename T> struct OptionRecordItem {
    using Value = T;
    static void write(ArgList& list, const T& record) { list.appendByteArray(record.toByteArray()); }
    static bool read(ArgCursor& cursor, T* record)
    {
        QByteArray bytes;
        if (!arg_item::ByteArrayItem::read(cursor, &bytes)) {
            return false;
        }
        *record = T::fromByteArray(bytes);
        return bytes.isEmpty() || !record->isNull();
    }
};

} // namespace client_server_protocol_impl
