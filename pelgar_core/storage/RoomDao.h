#pragma once

#include <QtGlobal>

class Room;
class RoomSet;

// Rooms: the ROOM table.
class RoomDao {
public:
    virtual ~RoomDao() = default;

    // A new room id, never handed out before.
    virtual qint64 nextRoomId() = 0;
    virtual void insertOrReplaceRoom(const Room& room) = 0;
    virtual Room selectRoomByRoomId(qint64 roomId) = 0;
    virtual RoomSet selectAllRooms() = 0;
    virtual void deleteRoomByRoomId(qint64 roomId) = 0;
};
