#include "UserIdsByRoomIdCache.h"

#include "TextMessage.h"
#include "TextMessageDao.h"

namespace storage_cache_impl {

UserIdsByRoomIdCache::UserIdsByRoomIdCache(TextMessageDao* dao)
    : m_dao(dao)
{
}

FlatSet<qint64>& UserIdsByRoomIdCache::roomUserIds(qint64 roomId)
{
    auto found = m_hash.find(roomId);
    if (found == m_hash.end()) {
        found = m_hash.insert(roomId, m_dao->selectDistinctUserIdsByRoomId(roomId));
        m_partialRooms.remove(roomId);
    }
    return *found;
}

bool UserIdsByRoomIdCache::loadStep(qint64 roomId, int limit)
{
    if (m_hash.contains(roomId)) {
        return true;
    }
    // A failed read leaves the part read so far, and the next step goes on from there.
    PartialRoom& partial = m_partialRooms[roomId];
    const QMap<qint64, qint64> read = m_dao->selectTextMessageUserIdsByRoomIdBelow(roomId, partial.belowId, limit);
    for (const qint64 userId : read) {
        partial.userIds.insert(userId);
    }
    if (!read.isEmpty()) {
        partial.belowId = read.firstKey();
    }
    if (read.size() < limit) {
        m_hash.insert(roomId, partial.userIds);
        m_partialRooms.remove(roomId);
        return true;
    }
    return false;
}

void UserIdsByRoomIdCache::forgetRoom(qint64 roomId)
{
    m_hash.remove(roomId);
    m_partialRooms.remove(roomId);
}

FlatSet<qint64> UserIdsByRoomIdCache::userIdsByRoomId(qint64 roomId)
{
    return roomUserIds(roomId);
}

void UserIdsByRoomIdCache::onTextMessageInserted(const TextMessage& textMessage)
{
    // A room not held stays so: the table already holds the message, so a first load
    // includes its author anyway, and a post must not read every message of its room.
    const auto found = m_hash.find(textMessage.roomId());
    if (found != m_hash.end()) {
        found->insert(textMessage.userId());
    }
    // An author is one whichever part of the room the message lies in.
    const auto partial = m_partialRooms.find(textMessage.roomId());
    if (partial != m_partialRooms.end()) {
        partial->userIds.insert(textMessage.userId());
    }
}

void UserIdsByRoomIdCache::onTextMessageUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage)
{
    if (textMessage.hasSameKeysAndParent(oldTextMessage)) {
        return;
    }
    forgetRoom(oldTextMessage.roomId());
    onTextMessageInserted(textMessage);
}

void UserIdsByRoomIdCache::onTextMessageDeleted(const TextMessage& textMessage)
{
    // The author may have other messages in the room: read again when asked.
    forgetRoom(textMessage.roomId());
}

void UserIdsByRoomIdCache::clear()
{
    m_hash.clear();
    m_partialRooms.clear();
}

} // namespace storage_cache_impl
