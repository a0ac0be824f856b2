#pragma once

#include <QByteArray>
#include <QHash>

#include <functional>

class EntityIdToLastModifiedMap;

namespace storage_cache_impl {

// Per room and page size, the room's summary checksum over its pages (20 bytes of SHA-1).
// A missing one is computed from the owner's own id-to-last-modified map of the room, so it
// costs no database read once the room's map is held.
class SummaryChecksumCache {
public:
    // Room id -> page size -> checksum; the snapshot form of the text message instance.
    using ChecksumHash = QHash<qint64, QHash<qint64, QByteArray>>;
    using Source = std::function<EntityIdToLastModifiedMap(qint64)>;

    // Page sizes held per room. Clients keep to one or two sizes; the bound stops a client
    // that sends a new size with every request from growing the cache without end.
    static constexpr qsizetype kMaxPageSizesPerRoom = 8;

    explicit SummaryChecksumCache(Source source);

    QByteArray summaryChecksum(qint64 roomId, int pageSize);

    // Every single-entity write drops its room's checksums, all page sizes at once.
    template <typename Entity> void onInsertedOrDeleted(const Entity& entity) { m_hash.remove(entity.roomId()); }
    template <typename Entity> void onUpdated(const Entity& entity, const Entity& oldEntity)
    {
        m_hash.remove(oldEntity.roomId());
        m_hash.remove(entity.roomId());
    }
    void clear();

    // The checksums themselves, for the snapshot codec.
    const ChecksumHash& hash() const { return m_hash; }
    ChecksumHash* mutableHash() { return &m_hash; }
    qint64 size() const { return m_hash.size(); }

private:
    Source m_source;
    ChecksumHash m_hash;
};

} // namespace storage_cache_impl
