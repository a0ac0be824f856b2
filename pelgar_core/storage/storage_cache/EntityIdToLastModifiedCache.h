#pragma once

#include "EntityIdToLastModifiedMap.h"

#include <QHash>

#include <functional>
#include <limits>

namespace storage_cache_impl {

// Per room, the map entity id -> last-modified time, loaded on the room's first use and then
// kept current by the owner on every single-entity write. Unbounded: a room stays until clear.
// A room may also be loaded a step at a time, newest entries first, so that a caller can read
// a large room between other work; writes meanwhile reach the part already read.
template <typename Entity, auto IdOf> class EntityIdToLastModifiedCache {
public:
    using Loader = std::function<EntityIdToLastModifiedMap(qint64)>;
    // A room's entries with ids below the given one, newest first, at most limit of them.
    using StepLoader = std::function<EntityIdToLastModifiedMap(qint64 roomId, qint64 belowId, int limit)>;

    explicit EntityIdToLastModifiedCache(Loader loader, StepLoader stepLoader = {})
        : m_loader(std::move(loader))
        , m_stepLoader(std::move(stepLoader))
    {
    }

    // Reads at most limit more entries of a room that is not held; true once it is held whole.
    // Without a step loader the whole room is read at once.
    bool loadStep(qint64 roomId, int limit)
    {
        if (m_hash.contains(roomId)) {
            return true;
        }
        if (!m_stepLoader) {
            roomMap(roomId);
            return true;
        }
        // A failed read leaves the part read so far, and the next step goes on from there.
        PartialRoom& partial = m_partialRooms[roomId];
        const EntityIdToLastModifiedMap read = m_stepLoader(roomId, partial.belowId, limit);
        for (auto it = read.cbegin(); it != read.cend(); ++it) {
            partial.map.insert(it.key(), it.value());
        }
        if (!read.isEmpty()) {
            partial.belowId = read.firstKey();
        }
        if (read.size() < limit) {
            m_hash.insert(roomId, partial.map);
            m_partialRooms.remove(roomId);
            return true;
        }
        return false;
    }

    EntityIdToLastModifiedMap copy(qint64 roomId) { return roomMap(roomId); }
    EntityIdToLastModifiedMap subMap(qint64 roomId, const EntityIdRange& range)
    {
        return roomMap(roomId).subMap(range);
    }

    // A room that is not held is left alone: its first read finds the row in the table.
    void onInserted(const Entity& entity)
    {
        const qint64 id = std::invoke(IdOf, entity);
        if (EntityIdToLastModifiedMap* map = mapHolding(entity.roomId(), id)) {
            map->insert(id, entity.lastModifiedUtcMillis());
        }
    }
    void onDeleted(const Entity& entity)
    {
        const qint64 id = std::invoke(IdOf, entity);
        if (EntityIdToLastModifiedMap* map = mapHolding(entity.roomId(), id)) {
            map->remove(id);
        }
    }
    // A record that moved between rooms leaves the old room's map and enters the new one's.
    void onUpdated(const Entity& entity, const Entity& oldEntity)
    {
        onDeleted(oldEntity);
        onInserted(entity);
    }

    void clear()
    {
        m_hash.clear();
        m_partialRooms.clear();
    }
    qint64 size() const { return m_hash.size(); }
    bool contains(qint64 roomId) const { return m_hash.contains(roomId); }

private:
    // A failed load stores nothing, so the next read tries again.
    const EntityIdToLastModifiedMap& roomMap(qint64 roomId)
    {
        auto found = m_hash.find(roomId);
        if (found == m_hash.end()) {
            found = m_hash.insert(roomId, m_loader(roomId));
            m_partialRooms.remove(roomId);
        }
        return *found;
    }

    // The map that an entry of the room with this id belongs in: the held room's, or the part
    // read so far of a room being loaded when the id lies in it (the rest is read later, from
    // the table, which has the write already); null otherwise.
    EntityIdToLastModifiedMap* mapHolding(qint64 roomId, qint64 id)
    {
        const auto held = m_hash.find(roomId);
        if (held != m_hash.end()) {
            return &*held;
        }
        const auto partial = m_partialRooms.find(roomId);
        if (partial != m_partialRooms.end() && id >= partial->belowId) {
            return &partial->map;
        }
        return nullptr;
    }

    struct PartialRoom {
        EntityIdToLastModifiedMap map;
        // Every entry from this id up has been read.
        qint64 belowId = std::numeric_limits<qint64>::max();
    };

    Loader m_loader;
    StepLoader m_stepLoader;
    QHash<qint64, EntityIdToLastModifiedMap> m_hash;
    QHash<qint64, PartialRoom> m_partialRooms;
};

} // namespace storage_cache_impl
