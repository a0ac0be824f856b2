#pragma once

#include "UserToRoomRelationProperties.h"

#include <QByteArray>
#include <QList>

#include <utility>

// The byte forms of memberships' properties, each distinct value written once: the members of a
// room mostly share a few kinds, and writing the permissions of every member again costs a chart
// or a room's answer more than all else. Keeps a few kinds; past them, writes each one asked for.
class RelationPropertiesBytes {
public:
    const QByteArray& of(const UserToRoomRelationProperties& properties)
    {
        for (const auto& [kind, bytes] : m_kinds) {
            if (kind == properties) {
                return bytes;
            }
        }
        if (m_kinds.size() < kMaxKinds) {
            m_kinds.append({ properties, properties.toByteArray() });
            return m_kinds.last().second;
        }
        m_other = properties.toByteArray();
        return m_other;
    }

private:
    static constexpr qsizetype kMaxKinds = 16;
    QList<std::pair<UserToRoomRelationProperties, QByteArray>> m_kinds;
    QByteArray m_other;
};
