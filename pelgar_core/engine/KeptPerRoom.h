#pragma once

#include "Engine.h"
#include "RoomRevisions.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <utility>

// Values made of what a room shows all its readers alike, each kept under the room's revision
// (RoomRevisions) read before the reads it was made of, and served while that revision stays:
// the readers of a room who all ask again after one change are served what the first of them
// made. Bounded in count and in bytes; past either, the longest kept go first. One per engine
// and name, found or made by instance(); main thread only.
template <typename Key, typename Value> class KeptPerRoom : public QObject {
public:
    static KeptPerRoom* instance(Engine* engine, const QString& name, qsizetype maxValues, qint64 maxBytes)
    {
        for (QObject* child : engine->findChildren<QObject*>(name, Qt::FindDirectChildrenOnly)) {
            if (auto* kept = dynamic_cast<KeptPerRoom*>(child)) {
                return kept;
            }
        }
        auto* kept = new KeptPerRoom(engine, maxValues, maxBytes);
        kept->setObjectName(name);
        return kept;
    }

    quint64 revision(qint64 roomId) const { return m_revisions->revision(roomId); }

    // Null when nothing current is kept under the key.
    const Value* find(const Key& key)
    {
        const auto found = m_entries.find(key);
        if (found == m_entries.end()) {
            return nullptr;
        }
        if (found->revision != revision(found->roomId)) {
            m_bytes -= found->bytes;
            m_entries.erase(found);
            return nullptr;
        }
        return &found->value;
    }

    // Kept only while its room is still at the revision it was made at.
    void keep(const Key& key, qint64 roomId, quint64 builtAtRevision, const Value& value, qint64 bytes)
    {
        if (builtAtRevision != revision(roomId) || bytes > m_maxBytes) {
            return;
        }
        const auto found = m_entries.constFind(key);
        if (found != m_entries.cend()) {
            m_bytes -= found->bytes;
        }
        const quint64 serial = ++m_lastSerial;
        m_entries.insert(key, Entry { roomId, builtAtRevision, bytes, serial, value });
        m_bytes += bytes;
        m_order.append({ serial, key });
        while ((m_entries.size() > m_maxValues || m_bytes > m_maxBytes) && dropOldest()) { }
        // Keys kept again leave their earlier places behind.
        if (m_order.size() > 2 * m_maxValues + 16) {
            m_order.removeIf([this](const std::pair<quint64, Key>& place) {
                const auto entry = m_entries.constFind(place.second);
                return entry == m_entries.cend() || entry->serial != place.first;
            });
        }
    }

    void drop(const Key& key)
    {
        const auto found = m_entries.constFind(key);
        if (found != m_entries.cend()) {
            m_bytes -= found->bytes;
            m_entries.erase(found);
        }
    }

    // For tests and benchmarks.
    qsizetype size() const { return m_entries.size(); }
    qint64 bytes() const { return m_bytes; }

private:
    struct Entry {
        qint64 roomId = 0;
        quint64 revision = 0;
        qint64 bytes = 0;
        quint64 serial = 0;
        Value value;
    };

    KeptPerRoom(Engine* engine, qsizetype maxValues, qint64 maxBytes)
        : QObject(engine)
        , m_revisions(RoomRevisions::instance(engine))
        , m_maxValues(maxValues)
        , m_maxBytes(maxBytes)
    {
    }

    bool dropOldest()
    {
        while (!m_order.isEmpty()) {
            const std::pair<quint64, Key> place = m_order.takeFirst();
            const auto entry = m_entries.constFind(place.second);
            if (entry != m_entries.cend() && entry->serial == place.first) {
                m_bytes -= entry->bytes;
                m_entries.erase(entry);
                return true;
            }
        }
        return false;
    }

    RoomRevisions* const m_revisions;
    const qsizetype m_maxValues;
    const qint64 m_maxBytes;
    quint64 m_lastSerial = 0;
    qint64 m_bytes = 0;
    QHash<Key, Entry> m_entries;
    QList<std::pair<quint64, Key>> m_order;
};
