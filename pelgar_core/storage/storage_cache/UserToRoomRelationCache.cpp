#include "UserToRoomRelationCache.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"
#include "UserToRoomRelationBundle.h"
#include "UserToRoomRelationSet.h"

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
    m_roommateUserIdsHash.clear();
    if (!wasMember && m_membershipListener) {
        m_membershipListener(relation.userId(), relation.roomId(), true);
    }
}

void UserToRoomRelationCache::deleteUserToRoomRelation(qint64 userId, qint64 roomId)
{
    m_dao->deleteUserToRoomRelation(userId, roomId);
    bundle()->remove(userId, roomId);
    m_roommateUserIdsHash.clear();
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
    // The members' ids alone, sorted once: the relations themselves need not be copied and
    // ordered, and a user in many rooms (General among them) asks for tens of thousands.
    const UserToRoomRelationBundle* relations = bundle();
    QList<qint64> userIds;
    for (const UserToRoomRelation& own : relations->relationsOfUser(userId)) {
        for (const UserToRoomRelation& roommate : relations->relationsOfRoom(own.roomId())) {
            userIds.append(roommate.userId());
        }
    }
    const FlatSet<qint64> roommates(userIds);
    m_roommateUserIdsHash.insert(userId, roommates);
    return roommates;
}

void UserToRoomRelationCache::clear()
{
    m_bundlePtr.reset();
    m_roommateUserIdsHash.clear();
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
