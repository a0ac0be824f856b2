#pragma once

#include "UserToRoomRelationDao.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>

namespace storage_cache_impl {

class UserToRoomRelationBundle;

// Every membership in memory from the first operation on, indexed by user and by room, with
// a memo of roommates that every membership write empties: per user, and per set of rooms, so
// that the members of the same rooms have them merged once.
class UserToRoomRelationCache : public UserToRoomRelationDao {
public:
    // Told after a write that started (isMember true) or ended a membership; changes of a
    // membership's flags are not reported.
    using MembershipListener = std::function<void(qint64 userId, qint64 roomId, bool isMember)>;

    explicit UserToRoomRelationCache(UserToRoomRelationDao* dao);
    ~UserToRoomRelationCache() override;

    void setMembershipListener(MembershipListener listener);

    void insertOrReplaceUserToRoomRelation(const UserToRoomRelation& relation) override;
    void deleteUserToRoomRelation(qint64 userId, qint64 roomId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByUserId(qint64 userId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByRoomId(qint64 roomId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds) override;
    UserToRoomRelationSet selectAllUserToRoomRelations() override;
    UserToRoomRelation selectUserToRoomRelation(qint64 userId, qint64 roomId) override;
    // Unlike the table's answer, a user without rooms has no roommates, not even itself.
    FlatSet<qint64> selectRoommateUserIds(qint64 userId) override;

    void clear();
    QString toString() const;

private:
    UserToRoomRelationBundle* bundle();
    void forgetRoommates();

    UserToRoomRelationDao* m_dao = nullptr;
    std::unique_ptr<UserToRoomRelationBundle> m_bundlePtr;
    QHash<qint64, FlatSet<qint64>> m_roommateUserIdsHash;
    QHash<QList<qint64>, FlatSet<qint64>> m_roommateUserIdsByRoomIds;
    MembershipListener m_membershipListener;
};

} // namespace storage_cache_impl
