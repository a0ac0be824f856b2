#pragma once

#include "UserToRoomRelationSet.h"

#include <QHash>

namespace storage_cache_impl {

// All memberships, indexed by user and by room. A relation is in m_all exactly when it is
// in the set of its user and the set of its room; no index keeps an empty set.
class UserToRoomRelationBundle {
public:
    explicit UserToRoomRelationBundle(const UserToRoomRelationSet& all);

    void insert(const UserToRoomRelation& relation);
    void remove(qint64 userId, qint64 roomId);

    const UserToRoomRelationSet& all() const { return m_all; }
    // Ordered by room id.
    UserToRoomRelationSet relationsOfUser(qint64 userId) const;
    // Ordered by user id.
    UserToRoomRelationSet relationsOfRoom(qint64 roomId) const;
    // Ordered by user id, then room id; a room listed twice adds nothing.
    UserToRoomRelationSet relationsOfRooms(const QList<qint64>& roomIds) const;

    QString toString() const;

private:
    UserToRoomRelationSet m_all;
    QHash<qint64, UserToRoomRelationSet> m_byUserId;
    QHash<qint64, UserToRoomRelationSet> m_byRoomId;
};

} // namespace storage_cache_impl
