/*
 * Remembers a room's checksum per page size until a write to that room or clear drops it, and
 * rebuilds it from the source on the next request.
 */
#include "SummaryChecksumCache.h"

#include "EntityIdToLastModifiedMap.h"
#include "EntityPageList.h"

namespace storage_cache_impl {

SummaryChecksumCache::SummaryChecksumCache(Source source)
    : m_source(std::move(source))
{
}

QByteArray SummaryChecksumCache::summaryChecksum(qint64 roomId, int pageSize)
{
    const auto room = m_hash.constFind(roomId);
    if (room != m_hash.constEnd()) {
        const auto held = room->constFind(pageSize);
        if (held != room->constEnd()) {
            return *held;
        }
    }
    // Computed before anything is stored, so a failed read leaves no trace.
    const QByteArray checksum = m_source(roomId).toEntityPageList(pageSize).checksum();
    // Creates the room's entry when it is missing.
    QHash<qint64, QByteArray>& pageSizes = m_hash[roomId];
    // A ninth page size empties the room's eight and is then held alone; dropped ones are simply
    // computed again.
    if (pageSizes.size() >= kMaxPageSizesPerRoom) {
        pageSizes.clear();
    }
    pageSizes.insert(pageSize, checksum);
    return checksum;
}

void SummaryChecksumCache::clear()
{
    m_hash.clear();
}

} // namespace storage_cache_impl
