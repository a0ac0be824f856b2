#pragma once

#include "FlatSet.h"
#include "SortedRecordSet.h"
#include "UserToRoomRelation.h"

#include <QMap>

#include <utility>

// The key of a relation: user id first, then room id.
inline std::pair<qint64, qint64> userAndRoomIdOf(const UserToRoomRelation& relation)
{
    return { relation.userId(), relation.roomId() };
}

// Relations in ascending (user id, room id) order, one per pair, so the relations of one
// user are adjacent.
class UserToRoomRelationSet : public SortedRecordSet<UserToRoomRelation, &userAndRoomIdOf> {
public:
    using SortedRecordSet::SortedRecordSet;

    UserToRoomRelation value(qint64 userId, qint64 roomId) const { return SortedRecordSet::value({ userId, roomId }); }
    void remove(qint64 userId, qint64 roomId) { SortedRecordSet::remove({ userId, roomId }); }

    FlatSet<qint64> userIds() const;
    FlatSet<qint64> roomIds() const;
    // Each room id of the set to the users related to it.
    QMap<qint64, FlatSet<qint64>> userIdsByRoomId() const;

    // UserToRoomRelationSet[3:10:UserToRoomRelationProperties[...], ...].
    QString toString() const;
};
