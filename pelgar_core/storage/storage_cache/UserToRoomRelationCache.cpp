#include "UserToRoomRelationCache.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"
#include "UserToRoomRelationBundle.h"
#include "UserToRoomRelationSet.h"

#include <algorithm>
#include <iterator>

namespace storage_cache_impl {

UserToRoomRelationCache::UserToRoomRelationCache(UserToRoomRelationDao* dao)
    : m_dao(dao)
{
}

UserToRoomRelationCache::~UserToRoomRelationCache() = default;

void UserToRoomRelationCache::setMembershipListener(MembershipListener listener)
{
    m_membershipListener = std::move(listener);
}

UserToRoomRelationBundle* UserToRoomRelationCache::bundle()
{
    if (!m_bundlePtr) {
        m_bundlePtr = std::make_unique<UserToRoomRelationBundle>(m_dao->selectAllUserToRoomRelations());
    }
    return m_bundlePtr.get();
}

void UserToRoomRelationCache::insertOrReplaceUserToRoomRelation(const UserToRoomRelation& relation)
{
    // Whether the membership is new is known only before the write reaches memory; a load
    // after the write would already hold it.
    const bool wasLoaded = m_bundlePtr != nullptr;
    const bool wasMember = wasLoaded && !m_bundlePtr->value(relation.userId(), relation.roomId()).isNull();
    m_dao->insertOrReplaceUserToRoomRelation(relation);
    bundle()->insert(relation);
    forgetRoommates();
    if (!wasMember && m_membershipListener) {
        m_membershipListener(relation.userId(), relation.roomId(), true);
    }
}

void UserToRoomRelationCache::deleteUserToRoomRelation(qint64 userId, qint64 roomId)
{
    m_dao->deleteUserToRoomRelation(userId, roomId);
    bundle()->remove(userId, roomId);
    forgetRoommates();
    if (m_membershipListener) {
        m_membershipListener(userId, roomId, false);
    }
}

UserToRoomRelationSet UserToRoomRelationCache::selectUserToRoomRelationsByUserId(qint64 userId)
{
    return bundle()->relationsOfUser(userId);
}

UserToRoomRelationSet UserToRoomRelationCache::selectUserToRoomRelationsByRoomId(qint64 roomId)
{
    return bundle()->relationsOfRoom(roomId);
}

UserToRoomRelationSet UserToRoomRelationCache::selectUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds)
{
    return bundle()->relationsOfRooms(roomIds);
}

UserToRoomRelationSet UserToRoomRelationCache::selectAllUserToRoomRelations()
{
    return bundle()->all();
}

UserToRoomRelation UserToRoomRelationCache::selectUserToRoomRelation(qint64 userId, qint64 roomId)
{
    return bundle()->value(userId, roomId);
}

FlatSet<qint64> UserToRoomRelationCache::selectRoommateUserIds(qint64 userId)
{
    const auto held = m_roommateUserIdsHash.constFind(userId);
    if (held != m_roommateUserIdsHash.constEnd()) {
        return *held;
    }
    // Each room's members are ascending already: merged pairwise, round after round, they cost
    // their count times the rounds, not a sort of them all. Every membership change forgets what
    // was held here, so a wave of changes in a large room asks this of every member again; the
    // members of the same rooms (a start that restores their sessions, a login wave) share one merge.
    const UserToRoomRelationBundle* relations = bundle();
    QList<qint64> roomIds;
    for (const UserToRoomRelation& own : relations->relationsOfUser(userId)) {
        roomIds.append(own.roomId());
    }
    const auto shared = m_roommateUserIdsByRoomIds.constFind(roomIds);
    if (shared != m_roommateUserIdsByRoomIds.constEnd()) {
        m_roommateUserIdsHash.insert(userId, *shared);
        return *shared;
    }
    QList<QList<qint64>> lists;
    for (const qint64 roomId : roomIds) {
        const UserToRoomRelationSet members = relations->relationsOfRoom(roomId);
        QList<qint64> userIds;
        userIds.reserve(members.size());
        for (const UserToRoomRelation& member : members) {
            userIds.append(member.userId());
        }
        lists.append(std::move(userIds));
    }
    while (lists.size() > 1) {
        QList<QList<qint64>> merged;
        merged.reserve((lists.size() + 1) / 2);
        for (qsizetype i = 0; i + 1 < lists.size(); i += 2) {
            const QList<qint64>& a = lists.at(i);
            const QList<qint64>& b = lists.at(i + 1);
            QList<qint64> both;
            both.reserve(a.size() + b.size());
            std::set_union(a.cbegin(), a.cend(), b.cbegin(), b.cend(), std::back_inserter(both));
            merged.append(std::move(both));
        }
        if (lists.size() % 2 == 1) {
            merged.append(lists.constLast());
        }
        lists = std::move(merged);
    }
    // Ascending without repeats: the set takes it as it is.
    const FlatSet<qint64> roommates(lists.isEmpty() ? QList<qint64>() : lists.constFirst());
    m_roommateUserIdsHash.insert(userId, roommates);
    m_roommateUserIdsByRoomIds.insert(roomIds, roommates);
    return roommates;
}

void UserToRoomRelationCache::forgetRoommates()
{
    m_roommateUserIdsHash.clear();
    m_roommateUserIdsByRoomIds.clear();
}

void UserToRoomRelationCache::clear()
{
    m_bundlePtr.reset();
    forgetRoommates();
}

QString UserToRoomRelationCache::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME(UserToRoomRelationCache));
    if (m_bundlePtr) {
        builder.add(QStringLiteral("m_bundlePtr->toString()"), m_bundlePtr->toString());
    }
    return builder.toString();
}

} // namespace storage_cache_impl
