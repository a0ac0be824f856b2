#pragma once

#include "EngineResult.h"
#include "FlatSet.h"

#include <QList>
#include <QObject>

struct ChatHistoryClearing;
class Room;
class RoomSet;
class RoomType;
class TimeRange;
class UserToRoomRelationSet;

// Rooms, public and private, with room deletion and the clearing of chat history.
class RoomEngine : public QObject {
public:
    explicit RoomEngine(QObject* parent);

    virtual qint64 nextRoomId() = 0;
    // Refused, with the reason logged, for a null room, no or foreign memberships, a missing
    // member or a room id in use.
    virtual EngineResult createRoom(const Room& room, const UserToRoomRelationSet& userToRoomRelations) = 0;
    // Refused, with the reason logged, for a missing other user or a private room the two have.
    virtual EngineResult createPrivateRoom(qint64 userId, qint64 otherUserId) = 0;
    virtual void updateRoom(const Room& room) = 0;
    // Everything of the room in one pass (a user's deletion takes the user's private rooms so).
    virtual void deleteRoom(qint64 roomId) = 0;
    // One step of a room's deletion, begun with a ChatHistoryClearing of the room alone: at most
    // about maxMessages of its messages, as a clearing's step takes them (a message never before
    // what lies below it), told in one ChatHistoryClearedEngineEvent that names nobody to notify;
    // once none is left, messages posted meanwhile included, the room goes as deleteRoom deletes
    // it. True once the room is gone, also when another deletion took it first. A deletion left
    // between steps leaves the room with fewer messages, every reply with its parent.
    virtual bool deleteRoomStep(ChatHistoryClearing* deletion, int maxMessages) = 0;
    // Every step of the clearing at once (see clearChatHistoryStep).
    virtual void clearChatHistory(qint64 roomId, const TimeRange& period) = 0;
    // One step of a clearing: the period's top-level messages, oldest first, each after the
    // messages below it in its discussion, at most about maxMessages messages, with their
    // attachments and transfer tasks, told in one ChatHistoryClearedEngineEvent. True once
    // nothing of the period is left (a recorded clearing's record then goes in the same
    // transaction). A clearing left between steps has cleared the oldest part of the period and
    // perhaps the newest replies of the next discussion; no reply loses its parent.
    virtual bool clearChatHistoryStep(ChatHistoryClearing* clearing, int maxMessages) = 0;
    // A clearing that is answered before it runs is kept in the database until it has run, so
    // that a stop in between delays it rather than losing it. Returns the record's id, 0 for a
    // null period, which clears nothing.
    virtual qint64 recordPendingChatHistoryClearing(qint64 roomId, const TimeRange& period) = 0;
    // The recorded clearing, for its steps. A record that is gone, cannot be read or names a
    // room that is gone gives a clearing of room 0, which has nothing to do; the record goes.
    virtual ChatHistoryClearing pendingChatHistoryClearing(qint64 pendingClearingId) = 0;
    // Every step of the recorded clearing at once; a record already gone has run.
    virtual void clearPendingChatHistory(qint64 pendingClearingId) = 0;
    // The records of clearings that a stop cut short, oldest first.
    virtual QList<qint64> pendingChatHistoryClearingIds() = 0;
    // Every clearing that a stop cut short, at once.
    virtual void resumePendingChatHistoryClearings() = 0;
    virtual Room roomByRoomId(qint64 roomId) = 0;
    virtual Room privateRoomOfUsers(qint64 userId, qint64 otherUserId) = 0;
    virtual RoomSet roomsByRoomIds(const QList<qint64>& roomIds) = 0;
    virtual RoomSet roomsByUserId(qint64 userId) = 0;
    virtual RoomSet roomsByUserIdAndRoomType(qint64 userId, const RoomType& roomType) = 0;
    virtual FlatSet<qint64> roomIdsByUserIdAndRoomType(qint64 userId, const RoomType& roomType) = 0;
    virtual RoomSet allRooms() = 0;
    virtual bool isUserInRoom(qint64 userId, qint64 roomId) = 0;
};
