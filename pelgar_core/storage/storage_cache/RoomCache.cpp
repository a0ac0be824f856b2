/*
 * Keeps all rooms in one set, which rooms() reads from the DAO when the pointer is null; lookups
 * and writes go through that method.
 */
#include "RoomCache.h"

#include "RoomSet.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

namespace storage_cache_impl {

RoomCache::RoomCache(RoomDao* dao)
    : m_dao(dao)
{
}

// Defined where RoomSet is complete, as unique_ptr needs to delete it.
RoomCache::~RoomCache() = default;

RoomSet* RoomCache::rooms()
{
    if (!m_roomSetPtr) {
        // If the read throws, the pointer stays null and the next call tries again.
        m_roomSetPtr = std::make_unique<RoomSet>(m_dao->selectAllRooms());
    }
    return m_roomSetPtr.get();
}

qint64 RoomCache::nextRoomId()
{
    return m_dao->nextRoomId();
}

void RoomCache::insertOrReplaceRoom(const Room& room)
{
    m_dao->insertOrReplaceRoom(room);
    rooms()->insert(room);
}

Room RoomCache::selectRoomByRoomId(qint64 roomId)
{
    return rooms()->value(roomId);
}

RoomSet RoomCache::selectAllRooms()
{
    // A copy, so later writes do not change the caller's set.
    return *rooms();
}

void RoomCache::deleteRoomByRoomId(qint64 roomId)
{
    m_dao->deleteRoomByRoomId(roomId);
    rooms()->remove(roomId);
}

void RoomCache::clear()
{
    m_roomSetPtr.reset();
}

QString RoomCache::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME(RoomCache));
    // Tests the pointer itself, so that printing never loads the table.
    if (m_roomSetPtr) {
        builder.add(QStringLiteral("m_roomSetPtr->size()"), QString::number(m_roomSetPtr->size()));
    }
    return builder.toString();
}

} // namespace storage_cache_impl
