#pragma once

#include "FlatSet.h"

#include <QMap>

#include <functional>
#include <limits>
#include <unordered_map>

namespace storage_cache_impl {

// A bounded cache of single entities by id over a loader (one row by id). A miss loads the
// row and keeps a copy; beyond the capacity the least recently used entry is dropped. Writes
// never put values in: the owner removes what a write touched and the next read loads it.
// Set is the entity's sorted set type; IdOf its id accessor.
template <typename Entity, typename Set, auto IdOf> class LruCache {
public:
    using Loader = std::function<Entity(qint64)>;
    // What an entry costs in memory, in bytes.
    using Weigher = std::function<qint64(const Entity&)>;

    static constexpr qint64 kDefaultCapacity = 1024;

    explicit LruCache(Loader loader, qint64 capacity = kDefaultCapacity)
        : m_loader(std::move(loader))
        , m_capacity(capacity)
    {
    }
    // Also bounded by the entries' total weight: entities whose size is the client's choice
    // must not make a count of them cost what the clients like.
    LruCache(Loader loader, qint64 capacity, Weigher weigher, qint64 maxWeight)
        : m_loader(std::move(loader))
        , m_capacity(capacity)
        , m_weigher(std::move(weigher))
        , m_maxWeight(maxWeight)
    {
    }
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;

    // The entity, or the null entity when there is no such row (which is not kept). A failing
    // loader leaves the container as it was.
    Entity value(qint64 id)
    {
        const auto found = m_hash.find(id);
        if (found != m_hash.end()) {
            Node* node = &found->second;
            m_ageIdToNode.remove(node->ageId);
            node->ageId = takeAgeId();
            m_ageIdToNode.insert(node->ageId, node);
            return node->value;
        }
        const Entity loaded = m_loader(id);
        if (loaded.isNull()) {
            return loaded;
        }
        put(id, loaded);
        return loaded;
    }

    // The found entities of the ids, read in list order (each miss is one loader call).
    Set valuesByIds(const QList<qint64>& ids)
    {
        Set set;
        for (const qint64 id : ids) {
            const Entity entity = value(id);
            if (!entity.isNull()) {
                set.insert(entity);
            }
        }
        return set;
    }

    // Stores a row read elsewhere exactly as a loaded one (replacing a held copy).
    void put(qint64 id, const Entity& entity)
    {
        remove(id);
        const qint64 weight = m_weigher ? m_weigher(entity) : 0;
        Node& node = m_hash.emplace(id, Node { id, entity, takeAgeId(), weight }).first->second;
        m_ageIdToNode.insert(node.ageId, &node);
        m_weight += weight;
        evict();
    }

    void remove(qint64 id)
    {
        const auto found = m_hash.find(id);
        if (found == m_hash.end()) {
            return;
        }
        m_ageIdToNode.remove(found->second.ageId);
        m_weight -= found->second.weight;
        m_hash.erase(found);
    }

    void invalidate(const Entity& entity) { remove(idOf(entity)); }
    // An updated entity: the old form's id, then the new one's.
    void invalidate(const Entity& entity, const Entity& oldEntity)
    {
        remove(idOf(oldEntity));
        remove(idOf(entity));
    }

    // The age counter keeps counting.
    void clear()
    {
        m_ageIdToNode.clear();
        m_hash.clear();
        m_weight = 0;
    }

    bool contains(qint64 id) const { return m_hash.find(id) != m_hash.end(); }
    qint64 size() const { return qint64(m_hash.size()); }
    qint64 capacity() const { return m_capacity; }
    qint64 weight() const { return m_weight; }
    static qint64 nextAgeId() { return s_nextAgeId; }

private:
    struct Node {
        qint64 id = 0;
        Entity value;
        qint64 ageId = 0;
        qint64 weight = 0;
    };

    static qint64 idOf(const Entity& entity) { return std::invoke(IdOf, entity); }

    static qint64 takeAgeId() { return s_nextAgeId++; }

    void evict()
    {
        while ((size() > m_capacity || m_weight > m_maxWeight) && !m_ageIdToNode.isEmpty()) {
            const auto oldest = m_ageIdToNode.begin();
            const qint64 id = oldest.value()->id;
            m_weight -= oldest.value()->weight;
            m_ageIdToNode.erase(oldest);
            m_hash.erase(id);
        }
    }

    Loader m_loader;
    // Owns the nodes; their addresses stay valid while they are held.
    std::unordered_map<qint64, Node> m_hash;
    // Ascending age: the first entry is the least recently used.
    QMap<qint64, Node*> m_ageIdToNode;
    qint64 m_capacity = kDefaultCapacity;
    Weigher m_weigher;
    qint64 m_maxWeight = std::numeric_limits<qint64>::max();
    qint64 m_weight = 0;
    // One counter per entity type, shared by every container of it; never reset.
    static inline qint64 s_nextAgeId = 0;
};

} // namespace storage_cache_impl
