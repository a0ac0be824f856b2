/*
 * Converts comment counts to and from a nested item list, and turns two kinds of id maps into
 * text. The counts travel as one byte array, so the outer message sees a single item whatever the
 * number of pairs.
 */
#include "MessageItems.h"

#include "EntityIdToLastModifiedMap.h"

#include <QStringList>

namespace client_server_protocol_impl {

void CommentCountsItem::write(ArgList& list, const QMap<qint64, int>& commentCounts)
{
    // The map {5: 2, 9: 1} becomes the items 2, 5, 2, 9, 1.
    ArgList record;
    record.appendInt32(qint32(commentCounts.size()));
    for (auto it = commentCounts.cbegin(); it != commentCounts.cend(); ++it) {
        record.appendInt64(it.key());
        record.appendInt32(it.value());
    }
    list.appendByteArray(record.toByteArray());
}

bool CommentCountsItem::read(ArgCursor& cursor, QMap<qint64, int>* commentCounts)
{
    QByteArray bytes;
    if (!arg_item::ByteArrayItem::read(cursor, &bytes)) {
        return false;
    }
    ArgList record;
    qint32 count = 0;
    if (!ArgList::fromByteArray(bytes, &record) || !record.getInt32(0, &count) || count < 0) {
        return false;
    }
    // The count sizes nothing: the pairs are taken while they are there.
    QMap<qint64, int> result;
    for (qint64 i = 0; i < count; ++i) {
        qint64 textMessageId = 0;
        qint32 commentCount = 0;
        // Item 0 is the count, so pair 1 lies at items 3 and 4. The 64-bit index keeps 2 * i from
        // overflowing at large counts.
        if (!record.getInt64(2 * i + 1, &textMessageId) || !record.getInt32(2 * i + 2, &commentCount)) {
            return false;
        }
        result.insert(textMessageId, commentCount);
    }
    *commentCounts = result;
    return true;
}

QString idToChecksumText(const QMap<qint64, QByteArray>& map)
{
    // The bytes 0A FF under id 7 give {7:0aff}; an empty map gives {}.
    QStringList entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        entries.append(QString::number(it.key()) + QLatin1Char(':') + QString::fromLatin1(it.value().toHex()));
    }
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString idToLastModifiedText(const QMap<qint64, qint64>& map)
{
    EntityIdToLastModifiedMap entityMap;
    entityMap.insert(map);
    return entityMap.toString();
}

} // namespace client_server_protocol_impl
