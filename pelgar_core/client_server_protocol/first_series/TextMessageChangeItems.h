#pragma once

#include "FieldTable.h"
#include "TextMarkupType.h"
#include "TextMessageType.h"
#include "TimeRange.h"

// Field-table item types and checks of the text-message change messages.
namespace client_server_protocol_impl {

// A message type and a markup taken from their numbers as they came, unchecked, so that
// checkTextMessageKinds can check them once the whole list has been read.
inline constexpr auto uncheckedTextMessageType
    = [](qint16 number) { return TextMessageType(TextMessageType::Value(number)); };
inline constexpr auto uncheckedTextMarkupType
    = [](qint8 number) { return TextMarkupType(TextMarkupType::Value(quint8(number))); };

// Replaces numbers taken unchecked by their enumerations' readings, the markup first, and
// notes which were undefined (their fallbacks are not what the client meant).
void checkTextMessageKinds(
    TextMessageType* textMessageType, bool* isTypeUndefined, TextMarkupType* textMarkupType, bool* isMarkupUndefined);

// A time range as two Int64 items, start and end; read back it is never null.
struct TimeRangeItems {
    using Value = TimeRange;
    static void write(ArgList& list, const TimeRange& range)
    {
        list.appendInt64(range.start());
        list.appendInt64(range.end());
    }
    static bool read(ArgCursor& cursor, TimeRange* range)
    {
        qint64 start = 0;
        qint64 end = 0;
        if (!arg_item::Int64Item::read(cursor, &start) || !arg_item::Int64Item::read(cursor, &end)) {
            return false;
        }
        *range = TimeRange(start, end);
        return true;
    }
};
inline constexpr TimeRangeItems timeRangeItems {};

} // namespace client_server_protocol_impl
