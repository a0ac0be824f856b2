/*
 * Cuts a room's id-to-time map into id sets, sub-ranges and checksummed pages. All of it relies on
 * QMap iterating in ascending key order, which makes page bounds and checksums repeatable for
 * equal contents.
 */
#include "EntityIdToLastModifiedMap.h"

#include "EntityIdRange.h"
#include "EntityPageList.h"

#include "JoinIdsWithCommas.h"
#include "StringUtil.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace {

void addInt64(QCryptographicHash* hash, qint64 value)
{
    char bytes[sizeof(qint64)];
    // A fixed byte order keeps the checksum the same on hosts of either endianness.
    qToLittleEndian(value, bytes);
    hash->addData(QByteArrayView(bytes, sizeof(bytes)));
}

} // namespace

FlatSet<qint64> EntityIdToLastModifiedMap::entityIds() const
{
    // Keys come ascending and unique, so every insert appends.
    FlatSet<qint64> ids;
    for (auto it = constBegin(); it != constEnd(); ++it) {
        ids.insert(it.key());
    }
    return ids;
}

EntityIdToLastModifiedMap EntityIdToLastModifiedMap::subMap(const EntityIdRange& range) const
{
    EntityIdToLastModifiedMap result;
    if (range.firstEntityId() > range.lastEntityId()) {
        return result;
    }
    for (auto it = lowerBound(range.firstEntityId()); it != constEnd() && it.key() <= range.lastEntityId(); ++it) {
        // Keys arrive ascending, so the end hint is right each time and spares a search per
        // insert.
        result.insert(result.constEnd(), it.key(), it.value());
    }
    return result;
}

EntityPageList EntityIdToLastModifiedMap::toEntityPageList(qint32 pageSize) const
{
    EntityPageList pages;
    auto it = constBegin();
    while (it != constEnd()) {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        const qint64 firstEntityId = it.key();
        qint64 lastEntityId = firstEntityId;
        qint32 count = 0;
        // The body runs before the size is tested, so even pageSize 0 consumes an entry and the
        // outer loop ends. Five entries with pageSize 2 give pages of 2, 2 and 1.
        do {
            addInt64(&hash, it.key());
            addInt64(&hash, it.value());
            lastEntityId = it.key();
            ++count;
            ++it;
        } while (it != constEnd() && count < pageSize);
        pages.append(EntityPage(firstEntityId, lastEntityId, hash.result()));
    }
    return pages;
}

QString EntityIdToLastModifiedMap::toString() const
{
    return REDUV_SHORT_CLASS_NAME(EntityIdToLastModifiedMap) + QLatin1Char('[') + joinIdPairs(*this) + QLatin1Char(']');
}
