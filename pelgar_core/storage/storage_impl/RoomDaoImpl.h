/*
 * Declares the SQLite implementation of the room data access, which keeps no rooms in memory and
 * reaches the database through a context that it borrows and that must outlive it.
 */
#pragma once

#include "RoomDao.h"

class SQLiteStatementWrapper;

namespace storage_impl {

class DaoContext;

class RoomDaoImpl : public RoomDao {
public:
    // Creates the ROOM table when missing.
    explicit RoomDaoImpl(DaoContext* context);

    qint64 nextRoomId() override;
    void insertOrReplaceRoom(const Room& room) override;
    Room selectRoomByRoomId(qint64 roomId) override;
    RoomSet selectAllRooms() override;
    void deleteRoomByRoomId(qint64 roomId) override;

private:
    static Room fromRow(SQLiteStatementWrapper* row);

    DaoContext* m_context = nullptr;
};

} // namespace storage_impl
