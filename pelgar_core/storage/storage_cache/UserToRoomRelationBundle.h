#pragma once

#include "UserToRoomRelationSet.h"

#include <QHash>

namespace storage_cache_impl {

// All memberships, indexed by user and by room; no index keeps an empty set. The whole set is
// made again from the user index when asked for after a write: a write into it would move
// every membership behind the changed one, and a request that changes thousands (a large
// room deleted) would move the whole set as many times.
class UserToRoomRelationBundle {
public:
    explicit UserToRoomRelationBundle(const UserToRoomRelationSet& all);

    void insert(const UserToRoomRelation& relation);
    void remove(qint64 userId, qint64 roomId);

    const UserToRoomRelationSet& all() const;
    // The relation, or the null relation.
    UserToRoomRelation value(qint64 userId, qint64 roomId) const;
    // Ordered by room id.
    UserToRoomRelationSet relationsOfUser(qint64 userId) const;
    // Ordered by user id.
    UserToRoomRelationSet relationsOfRoom(qint64 roomId) const;
    // Ordered by user id, then room id; a room listed twice adds nothing.
    UserToRoomRelationSet relationsOfRooms(const QList<qint64>& roomIds) const;

    QString toString() const;

private:
    mutable UserToRoomRelationSet m_all;
    mutable bool m_isAllCurrent = true;
    qsizetype m_size = 0;
    QHash<qint64, UserToRoomRelationSet> m_byUserId;
    QHash<qint64, UserToRoomRelationSet> m_byRoomId;
};

} // namespace storage_cache_impl
