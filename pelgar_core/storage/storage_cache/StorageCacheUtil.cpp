/*
 * Writes and reads the two-level checksum hash as nested lists, the outer overload calling the
 * inner one for each value. Both readers share readPairs, which replaces the target only after the
 * whole list was read.
 */
#include "StorageCacheUtil.h"

#include "ArgList.h"
#include "ArgReader.h"

#include <QDebug>

namespace storage_cache_impl {

// Room 7 with page sizes 50 and 100 becomes the pair (7, bytes), the bytes holding (50, checksum)
// and (100, checksum). Pairs follow QHash order, so equal hashes may give different bytes.
QByteArray StorageCacheUtil::toByteArray(const QHash<qint64, QHash<qint64, QByteArray>>& hash)
{
    ArgList args;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
        args.appendInt64(it.key());
        args.appendByteArray(toByteArray(it.value()));
    }
    return args.toByteArray();
}

QByteArray StorageCacheUtil::toByteArray(const QHash<qint64, QByteArray>& hash)
{
    ArgList args;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
        args.appendInt64(it.key());
        args.appendByteArray(it.value());
    }
    return args.toByteArray();
}

bool StorageCacheUtil::fromByteArray(const QByteArray& bytes, QHash<qint64, QHash<qint64, QByteArray>>* hash)
{
    QString errorText;
    const bool isRead = readPairs(
        bytes, hash,
        [](const QByteArray& inner, QHash<qint64, QByteArray>* innerHash) { return fromByteArray(inner, innerHash); },
        &errorText);
    // Empty when the inner overload refused a value, as it has logged the reason already.
    if (!errorText.isEmpty()) {
        qCritical().noquote() << errorText;
    }
    return isRead;
}

bool StorageCacheUtil::fromByteArray(const QByteArray& bytes, QHash<qint64, QByteArray>* hash)
{
    QString errorText;
    const bool isRead = readPairs(
        bytes, hash,
        [](const QByteArray& checksum, QByteArray* value) {
            *value = checksum;
            return true;
        },
        &errorText);
    if (!errorText.isEmpty()) {
        qCritical().noquote() << errorText;
    }
    return isRead;
}

} // namespace storage_cache_impl
