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
    }
    return *found;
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
}

void UserIdsByRoomIdCache::onTextMessageUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage)
{
    if (textMessage.hasSameKeysAndParent(oldTextMessage)) {
        return;
    }
    m_hash.remove(oldTextMessage.roomId());
    onTextMessageInserted(textMessage);
}

void UserIdsByRoomIdCache::onTextMessageDeleted(const TextMessage& textMessage)
{
    // The author may have other messages in the room: read again when asked.
    m_hash.remove(textMessage.roomId());
}

void UserIdsByRoomIdCache::clear()
{
    m_hash.clear();
}

} // namespace storage_cache_impl
