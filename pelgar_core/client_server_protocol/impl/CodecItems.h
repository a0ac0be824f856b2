#pragma once

#include "FieldTable.h"

// Field-table item types for message members that travel in a codec's byte form.
namespace client_server_protocol_impl {

// A member as one ByteArray item holding Codec::toByteArray of it (with writeArguments after
// the value, say a size cap); bytes that Codec::fromByteArray refuses fail the message, after
// the codec's own log line.
template <typename Codec, typename T, auto... writeArguments> struct CodecItem {
    using Value = T;
    static void write(ArgList& list, const T& value)
    {
        list.appendByteArray(Codec::toByteArray(value, writeArguments...));
    }
    static bool read(ArgCursor& cursor, T* value)
    {
        QByteArray bytes;
        return arg_item::ByteArrayItem::read(cursor, &bytes) && Codec::fromByteArray(bytes, value);
    }
};

template <typename Codec, typename T, auto... writeArguments>
inline constexpr CodecItem<Codec, T, writeArguments...> codecItem {};

} // namespace client_server_protocol_impl
