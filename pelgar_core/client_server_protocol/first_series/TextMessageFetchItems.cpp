/*
 * Converts id lists and text-message sets to and from single byte-array items. Ids are packed as
 * fixed-size integers and come back sorted without repeats; message sets go through
 * TextMessageSerializer under a size limit, so a large set may arrive incomplete.
 */
#include "TextMessageFetchItems.h"

#include "LogRateLimiter.h"
#include "TextMessageSerializer.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>

namespace client_server_protocol_impl {

void PackedIdsItem::write(ArgList& list, const QList<qint64>& ids)
{
    // May start uninitialized because the loop fills all of it: three ids make 24 bytes.
    QByteArray bytes(ids.size() * qsizetype(sizeof(qint64)), Qt::Uninitialized);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // The fixed byte order makes the bytes the same on every platform.
        qToLittleEndian<qint64>(ids.at(i), bytes.data() + i * qsizetype(sizeof(qint64)));
    }
    list.appendByteArray(bytes);
}

// Leaves *ids untouched on failure. Empty bytes give an empty list, and a tail shorter than one id
// is ignored: 20 bytes give two ids.
bool PackedIdsItem::read(ArgCursor& cursor, QList<qint64>* ids)
{
    QByteArray bytes;
    if (!arg_item::ByteArrayItem::read(cursor, &bytes)) {
        return false;
    }
    // Sized by the bytes that are there, not by anything the sender claims.
    const qsizetype count = bytes.size() / qsizetype(sizeof(qint64));
    QList<qint64> result;
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        result.append(qFromLittleEndian<qint64>(bytes.constData() + i * qsizetype(sizeof(qint64))));
    }
    // std::unique drops only adjacent repeats, so the sort must come first: 5, 3, 5 becomes 3, 5.
    // The sender's order is lost.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    *ids = result;
    return true;
}

void CappedTextMessagesItem::write(ArgList& list, const TextMessageSet& textMessages)
{
    int serializedCount = 0;
    // serializedCount receives how many messages fitted: with 10 messages and 7 written, the
    // warning below reports 3.
    list.appendByteArray(client_server_protocol::TextMessageSerializer::toByteArray(
        textMessages, kMaxTextMessagesResponseBytes, &serializedCount));
    // Nothing on the wire marks the cut: the client sees the ids missing.
    if (serializedCount < textMessages.size()) {
        REDUV_LIMITED_WARNING() << textMessages.size() - serializedCount
                                << "TextMessages were not serialized due to buffer overflow.";
    }
}

bool CappedTextMessagesItem::read(ArgCursor& cursor, TextMessageSet* textMessages)
{
    QByteArray bytes;
    // The bytes are decoded only if the item itself could be read.
    return arg_item::ByteArrayItem::read(cursor, &bytes)
        && client_server_protocol::TextMessageSerializer::fromByteArray(bytes, textMessages);
}

} // namespace client_server_protocol_impl
