#pragma once

#include "TextMessageSet.h"

#include <QByteArray>

namespace client_server_protocol {

// The byte form in which messages carry text messages: one ArgList of the ten fields per
// message (empty for the null message), a set as an ArgList of ByteArray items.
class TextMessageSerializer {
public:
    TextMessageSerializer() = delete;

    // False, logged, with the target left alone when the bytes do not read.
    static bool fromByteArray(const QByteArray& bytes, TextMessage* textMessage);
    static bool fromByteArray(const QByteArray& bytes, TextMessageSet* textMessages);

    static QByteArray toByteArray(const TextMessage& textMessage);
    // The messages in ascending id while the bytes stay within maxByteCount; the rest, the
    // highest ids, are left out, and serializedCount (when given) tells how many were kept.
    // Telling the user about the ones left out is the caller's business.
    static QByteArray toByteArray(const TextMessageSet& textMessages, int maxByteCount, int* serializedCount = nullptr);
};

} // namespace client_server_protocol
