#pragma once

#include "FieldTable.h"
#include "TextMessageSet.h"

// Field-table item types of the text-message fetch messages.
namespace client_server_protocol_impl {

// Ids as one ByteArray of 8-byte little-endian values without a count. Read back ascending,
// each once; 1 to 7 bytes left over at the end are ignored.
struct PackedIdsItem {
    using Value = QList<qint64>;
    static void write(ArgList& list, const QList<qint64>& ids);
    static bool read(ArgCursor& cursor, QList<qint64>* ids);
};
inline constexpr PackedIdsItem packedIdsItem {};

// The most bytes of text messages that one answer carries, so that the answer stays well
// within the largest frame a client takes.
inline constexpr int kMaxTextMessagesResponseBytes = 7549747;

// Text messages in the set codec's byte form, the highest ids left out (and logged at
// warning level) beyond kMaxTextMessagesResponseBytes.
struct CappedTextMessagesItem {
    using Value = TextMessageSet;
    static void write(ArgList& list, const TextMessageSet& textMessages);
    static bool read(ArgCursor& cursor, TextMessageSet* textMessages);
};

} // namespace client_server_protocol_impl
