/*
 * Keeps rooms in one SQLite table, one row per id. Writes bind the columns in the order of the
 * INSERT text, and reads decode SELECT * by position through fromRow, so the table, the INSERT and
 * fromRow must change together. Ids come from the shared counter and are set on the room before it
 * is stored.
 */
#include "RoomDaoImpl.h"

#include "DaoContext.h"
#include "IdCounter.h"
#include "RoomSet.h"
#include "SQLiteStatementWrapper.h"

namespace storage_impl {

namespace room_dao_sql {
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS ROOM (ROOM_ID INTEGER PRIMARY KEY, ROOM_TYPE INTEGER NOT NULL, ROOM_NAME TEXT, "
      "PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL)";
constexpr char kInsertOrReplace[] = "INSERT OR REPLACE INTO ROOM (ROOM_ID, ROOM_TYPE, ROOM_NAME, PROPERTIES, "
                                    "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, ?, ?, ?)";
constexpr char kSelectByRoomId[] = "SELECT * FROM ROOM WHERE ROOM_ID = ?";
constexpr char kSelectAll[] = "SELECT * FROM ROOM ORDER BY ROOM_ID ASC";
constexpr char kDeleteByRoomId[] = "DELETE FROM ROOM WHERE ROOM_ID = ?";
} // namespace room_dao_sql

RoomDaoImpl::RoomDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->execute(QString::fromLatin1(room_dao_sql::kCreateTable));
}

qint64 RoomDaoImpl::nextRoomId()
{
    return m_context->idCounter()->nextId(EntityType::Room);
}

// An existing row with the same id is replaced as a whole, so the room must carry all its values,
// not just the changed ones.
void RoomDaoImpl::insertOrReplaceRoom(const Room& room)
{
    SQLiteStatementWrapper insert(m_context->prepare(room_dao_sql::kInsertOrReplace));
    insert.bindInt64(room.roomId());
    insert.bindInt(int(room.roomType().value()));
    insert.bindText(room.roomName());
    insert.bindBlob(room.properties().toByteArray());
    insert.bindInt64(room.createdUtcMillis());
    insert.bindInt64(room.lastModifiedUtcMillis());
    insert.exec();
}

// An unknown id gives a default-constructed Room.
Room RoomDaoImpl::selectRoomByRoomId(qint64 roomId)
{
    SQLiteStatementWrapper query(m_context->prepare(room_dao_sql::kSelectByRoomId));
    query.bindInt64(roomId);
    return query.nextRow() ? fromRow(&query) : Room();
}

RoomSet RoomDaoImpl::selectAllRooms()
{
    SQLiteStatementWrapper query(m_context->prepare(room_dao_sql::kSelectAll));
    RoomSet rooms;
    while (query.nextRow()) {
        rooms.insert(fromRow(&query));
    }
    return rooms;
}

// With foreign keys enforced, SQLite rejects this while messages still refer to the room, so they
// have to be deleted first.
void RoomDaoImpl::deleteRoomByRoomId(qint64 roomId)
{
    SQLiteStatementWrapper remove(m_context->prepare(room_dao_sql::kDeleteByRoomId));
    remove.bindInt64(roomId);
    remove.exec();
}

Room RoomDaoImpl::fromRow(SQLiteStatementWrapper* row)
{
    // Locals fix the order of the column reads; C++ does not fix the order in which call arguments
    // are evaluated.
    const qint64 roomId = row->nextInt64();
    const RoomType roomType = RoomType::fromInt(row->nextInt());
    const QString roomName = row->nextText();
    const RoomProperties properties = RoomProperties::fromByteArray(row->nextBlob());
    const qint64 createdUtcMillis = row->nextInt64();
    const qint64 lastModifiedUtcMillis = row->nextInt64();
    return Room(roomId, roomType, roomName, properties, createdUtcMillis, lastModifiedUtcMillis);
}

} // namespace storage_impl
