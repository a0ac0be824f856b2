/*
 * Holds all memberships in two hashes, by user and by room, which each write updates together with
 * a running count. The flat set of everything is only marked stale by a write and is rebuilt from
 * the user hash when all() is next called. Lookups of one relation, one user or some rooms read
 * the hashes directly and never need that rebuild.
 */
#include "UserToRoomRelationBundle.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <algorithm>

namespace storage_cache_impl {

namespace user_to_room_relation_bundle_index {

void removeFromIndex(QHash<qint64, UserToRoomRelationSet>* index, qint64 key, qint64 userId, qint64 roomId)
{
    const auto found = index->find(key);
    if (found == index->end()) {
        return;
    }
    found->remove(userId, roomId);
    if (found->isEmpty()) {
        // Dropping the emptied set keeps all() and the lookups from meeting keys without
        // relations.
        index->erase(found);
    }
}

} // namespace user_to_room_relation_bundle_index

UserToRoomRelationBundle::UserToRoomRelationBundle(const UserToRoomRelationSet& all)
    : m_all(all)
    , m_size(all.size())
{
    // The relations arrive in (user, room) order, so each user's set is built by appending.
    for (const UserToRoomRelation& relation : m_all) {
        m_byUserId[relation.userId()].insert(relation);
        m_byRoomId[relation.roomId()].insert(relation);
    }
}

void UserToRoomRelationBundle::insert(const UserToRoomRelation& relation)
{
    // Creates an empty set for a new user, which the insert below fills at once.
    UserToRoomRelationSet& ofUser = m_byUserId[relation.userId()];
    const qsizetype before = ofUser.size();
    ofUser.insert(relation);
    // Grows by 1 for a new membership and by 0 for a replaced one: with rooms 5 and 8 held,
    // writing 8 again gives 2 - 2, writing 9 gives 3 - 2.
    m_size += ofUser.size() - before;
    m_byRoomId[relation.roomId()].insert(relation);
    m_isAllCurrent = false;
}

void UserToRoomRelationBundle::remove(qint64 userId, qint64 roomId)
{
    // Without this check, removing an absent membership would still lower the count.
    if (value(userId, roomId).isNull()) {
        return;
    }
    user_to_room_relation_bundle_index::removeFromIndex(&m_byUserId, userId, userId, roomId);
    user_to_room_relation_bundle_index::removeFromIndex(&m_byRoomId, roomId, userId, roomId);
    --m_size;
    m_isAllCurrent = false;
}

const UserToRoomRelationSet& UserToRoomRelationBundle::all() const
{
    if (!m_isAllCurrent) {
        QList<qint64> userIds = m_byUserId.keys();
        // A hash gives its keys in no particular order.
        std::sort(userIds.begin(), userIds.end());
        // Each user's relations are in room order, so the users in order give the set's order.
        QList<UserToRoomRelation> relations;
        relations.reserve(m_size);
        for (const qint64 userId : std::as_const(userIds)) {
            relations.append(m_byUserId.value(userId).list());
        }
        m_all = UserToRoomRelationSet(relations);
        m_isAllCurrent = true;
    }
    // The reference is to the member itself, so its content changes when a later call rebuilds the
    // set after a write.
    return m_all;
}

UserToRoomRelation UserToRoomRelationBundle::value(qint64 userId, qint64 roomId) const
{
    const auto found = m_byUserId.constFind(userId);
    return found == m_byUserId.constEnd() ? UserToRoomRelation() : found->value(userId, roomId);
}

UserToRoomRelationSet UserToRoomRelationBundle::relationsOfUser(qint64 userId) const
{
    return m_byUserId.value(userId);
}

UserToRoomRelationSet UserToRoomRelationBundle::relationsOfRoom(qint64 roomId) const
{
    return m_byRoomId.value(roomId);
}

UserToRoomRelationSet UserToRoomRelationBundle::relationsOfRooms(const QList<qint64>& roomIds) const
{
    QList<UserToRoomRelation> relations;
    for (const qint64 roomId : roomIds) {
        const auto found = m_byRoomId.constFind(roomId);
        if (found != m_byRoomId.constEnd()) {
            relations.append(found->list());
        }
    }
    // The list is grouped by room in the caller's order; the set brings it into user order.
    return UserToRoomRelationSet(relations);
}

QString UserToRoomRelationBundle::toString() const
{
    // Prints the running count, since m_all itself may be stale here.
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserToRoomRelationBundle))
        .add(QStringLiteral("m_all.size()"), QString::number(m_size))
        .toString();
}

} // namespace storage_cache_impl
