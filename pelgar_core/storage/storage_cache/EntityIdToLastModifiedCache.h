#pragma once

#include "EntityIdToLastModifiedMap.h"

#include <QHash>

#include <functional>

namespace storage_cache_impl {

// Per room, the map entity id -> last-modified time, loaded on the room's first use and then
// kept current by the owner on every single-entity write. Unbounded: a room stays until clear.
template <typename Entity, auto IdOf> class EntityIdToLastModifiedCache {
public:
    using Loader = std::function<EntityIdToLastModifiedMap(qint64)>;

    explicit EntityIdToLastModifiedCache(Loader loader)
        : m_loader(std::move(loader))
    {
    }

    EntityIdToLastModifiedMap copy(qint64 roomId) { return roomMap(roomId); }
    EntityIdToLastModifiedMap subMap(qint64 roomId, const EntityIdRange& range)
    {
        return roomMap(roomId).subMap(range);
    }

    // A room that is not held is left alone: its first read finds the row in the table.
    void onInserted(const Entity& entity)
    {
        const auto found = m_hash.find(entity.roomId());
        if (found != m_hash.end()) {
            found->insert(std::invoke(IdOf, entity), entity.lastModifiedUtcMillis());
        }
    }
    void onDeleted(const Entity& entity)
    {
        const auto found = m_hash.find(entity.roomId());
        if (found != m_hash.end()) {
            found->remove(std::invoke(IdOf, entity));
        }
    }
    // A record that moved between rooms leaves the old room's map and enters the new one's.
    void onUpdated(const Entity& entity, const Entity& oldEntity)
    {
        onDeleted(oldEntity);
        onInserted(entity);
    }

    void clear() { m_hash.clear(); }
    qint64 size() const { return m_hash.size(); }
    bool contains(qint64 roomId) const { return m_hash.contains(roomId); }

private:
    // A failed load stores nothing, so the next read tries again.
    const EntityIdToLastModifiedMap& roomMap(qint64 roomId)
    {
        auto found = m_hash.find(roomId);
        if (found == m_hash.end()) {
            found = m_hash.insert(roomId, m_loader(roomId));
        }
        return *found;
    }

    Loader m_loader;
    QHash<qint64, EntityIdToLastModifiedMap> m_hash;
};

} // namespace storage_cache_impl
