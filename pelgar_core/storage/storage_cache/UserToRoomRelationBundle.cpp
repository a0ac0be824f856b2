#include "UserToRoomRelationBundle.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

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
        index->erase(found);
    }
}

} // namespace user_to_room_relation_bundle_index

UserToRoomRelationBundle::UserToRoomRelationBundle(const UserToRoomRelationSet& all)
    : m_all(all)
{
    // The relations arrive in (user, room) order, so each user's set is built by appending.
    for (const UserToRoomRelation& relation : m_all) {
        m_byUserId[relation.userId()].insert(relation);
        m_byRoomId[relation.roomId()].insert(relation);
    }
}

void UserToRoomRelationBundle::insert(const UserToRoomRelation& relation)
{
    m_all.insert(relation);
    m_byUserId[relation.userId()].insert(relation);
    m_byRoomId[relation.roomId()].insert(relation);
}

void UserToRoomRelationBundle::remove(qint64 userId, qint64 roomId)
{
    m_all.remove(userId, roomId);
    user_to_room_relation_bundle_index::removeFromIndex(&m_byUserId, userId, userId, roomId);
    user_to_room_relation_bundle_index::removeFromIndex(&m_byRoomId, roomId, userId, roomId);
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
    return UserToRoomRelationSet(relations);
}

QString UserToRoomRelationBundle::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserToRoomRelationBundle))
        .add(QStringLiteral("m_all.size()"), QString::number(m_all.size()))
        .toString();
}

} // namespace storage_cache_impl
