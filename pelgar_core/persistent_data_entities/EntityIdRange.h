#pragma once

#include <QString>

// An inclusive range of entity ids.
class EntityIdRange {
public:
    EntityIdRange() = default;
    EntityIdRange(qint64 firstEntityId, qint64 lastEntityId);

    bool isNull() const { return m_isNull; }
    qint64 firstEntityId() const { return m_firstEntityId; }
    qint64 lastEntityId() const { return m_lastEntityId; }

    // The null state is not consulted: the default range contains 0.
    bool contains(qint64 entityId) const { return m_firstEntityId <= entityId && entityId <= m_lastEntityId; }

    bool operator==(const EntityIdRange& other) const = default;

    // EntityIdRange[5..9] or EntityIdRange[Null].
    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_firstEntityId = 0;
    qint64 m_lastEntityId = 0;
};
