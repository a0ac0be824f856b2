#pragma once

#include "EntityIdRange.h"
#include "FieldTable.h"

#include <QMap>

// Field-table item types and texts that several messages of the second series share.
namespace client_server_protocol_impl {

// A requested id range as two Int64 items, first and last; read back it is never null.
struct EntityIdRangeItems {
    using Value = EntityIdRange;
    static void write(ArgList& list, const EntityIdRange& range)
    {
        list.appendInt64(range.firstEntityId());
        list.appendInt64(range.lastEntityId());
    }
    static bool read(ArgCursor& cursor, EntityIdRange* range)
    {
        qint64 firstEntityId = 0;
        qint64 lastEntityId = 0;
        if (!arg_item::Int64Item::read(cursor, &firstEntityId) || !arg_item::Int64Item::read(cursor, &lastEntityId)) {
            return false;
        }
        *range = EntityIdRange(firstEntityId, lastEntityId);
        return true;
    }
};
inline constexpr EntityIdRangeItems entityIdRangeItems {};

// Comments per message as one ByteArray item holding an ArgList: Int32 count n, then n
// pairs of Int64 message id and Int32 count in ascending id. A record that does not read
// (no count, a negative one, fewer pairs) fails the message; a repeated id keeps the last.
struct CommentCountsItem {
    using Value = QMap<qint64, int>;
    static void write(ArgList& list, const QMap<qint64, int>& commentCounts);
    static bool read(ArgCursor& cursor, QMap<qint64, int>* commentCounts);
};
inline constexpr CommentCountsItem commentCountsItem {};

// An Int64 written only when it is not the value that its absence stands for; read with
// field::optionalFrom.
template <qint64 absentValue> struct Int64UnlessAbsentItem {
    using Value = qint64;
    static void write(ArgList& list, qint64 value)
    {
        if (value != absentValue) {
            list.appendInt64(value);
        }
    }
    static bool read(ArgCursor& cursor, qint64* value) { return arg_item::Int64Item::read(cursor, value); }
};

// Item's items, then a ByteArray that is always empty and never read.
template <typename Item> struct FollowedByEmptyByteArray {
    using Value = typename Item::Value;
    static void write(ArgList& list, const Value& value)
    {
        Item::write(list, value);
        list.appendByteArray(QByteArray());
    }
    static bool read(ArgCursor& cursor, Value* value) { return Item::read(cursor, value); }
};

// A ByteArray written empty and read without looking at it, then Item's items.
template <typename Item> struct AfterIgnoredByteArray {
    using Value = typename Item::Value;
    static void write(ArgList& list, const Value& value)
    {
        list.appendByteArray(QByteArray());
        Item::write(list, value);
    }
    static bool read(ArgCursor& cursor, Value* value)
    {
        QByteArray ignored;
        return arg_item::ByteArrayItem::read(cursor, &ignored) && Item::read(cursor, value);
    }
};

// {roomId:checksum in hexadecimal, ...}
QString idToChecksumText(const QMap<qint64, QByteArray>& map);
// The text of EntityIdToLastModifiedMap.
QString idToLastModifiedText(const QMap<qint64, qint64>& map);

} // namespace client_server_protocol_impl
