#pragma once

#include "FlatSet.h"

#include <QList>

class UserToRoomRelation;
class UserToRoomRelationSet;

// Room memberships: the USER_TO_ROOM_RELATION table, keyed by (user id, room id).
class UserToRoomRelationDao {
public:
    virtual ~UserToRoomRelationDao() = default;

    virtual void insertOrReplaceUserToRoomRelation(const UserToRoomRelation& relation) = 0;
    virtual void deleteUserToRoomRelation(qint64 userId, qint64 roomId) = 0;
    virtual UserToRoomRelationSet selectUserToRoomRelationsByUserId(qint64 userId) = 0;
    virtual UserToRoomRelationSet selectUserToRoomRelationsByRoomId(qint64 roomId) = 0;
    virtual UserToRoomRelationSet selectUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds) = 0;
    // The whole table, with progress lines in the log.
    virtual UserToRoomRelationSet selectAllUserToRoomRelations() = 0;
    virtual UserToRoomRelation selectUserToRoomRelation(qint64 userId, qint64 roomId) = 0;
    // The users sharing a room with the user; always includes the user.
    virtual FlatSet<qint64> selectRoommateUserIds(qint64 userId) = 0;
};
