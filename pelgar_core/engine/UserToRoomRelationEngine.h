#pragma once

#include "FlatSet.h"

#include <QList>
#include <QObject>

class UserToRoomRelation;
class UserToRoomRelationSet;

// Room memberships: who belongs to which room, with the member's flags and personal
// permissions there. Id lists are ascending and without repeats.
class UserToRoomRelationEngine : public QObject {
public:
    explicit UserToRoomRelationEngine(QObject* parent);

    virtual void createUserToRoomRelation(const UserToRoomRelation& relation) = 0;
    virtual void updateUserToRoomRelation(const UserToRoomRelation& relation) = 0;
    virtual void deleteUserToRoomRelationsByUserId(qint64 userId) = 0;
    virtual void deleteUserToRoomRelationsByRoomId(qint64 roomId) = 0;
    virtual void deleteUserToRoomRelation(qint64 userId, qint64 roomId) = 0;
    virtual QList<qint64> roomIdsByUserId(qint64 userId) = 0;
    virtual QList<qint64> userIdsByRoomId(qint64 roomId) = 0;
    // The users sharing any room with the user, the user included.
    virtual FlatSet<qint64> roommateUserIds(qint64 userId) = 0;
    virtual UserToRoomRelation userToRoomRelation(qint64 userId, qint64 roomId) = 0;
    virtual UserToRoomRelationSet userToRoomRelationsByRoomIds(const QList<qint64>& roomIds) = 0;
    virtual UserToRoomRelationSet userToRoomRelationsByUserId(qint64 userId) = 0;
    virtual UserToRoomRelationSet userToRoomRelationsByRoomId(qint64 roomId) = 0;
    virtual FlatSet<qint64> moderatorUserIdsByRoomId(qint64 roomId) = 0;
    virtual UserToRoomRelationSet allUserToRoomRelations() = 0;
};
