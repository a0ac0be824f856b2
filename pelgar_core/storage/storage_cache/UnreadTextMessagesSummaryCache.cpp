#include "UnreadTextMessagesSummaryCache.h"

#include "ArgList.h"
#include "ArgReader.h"
#include "Storage.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "UnreadTextMessagesSummary.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationSet.h"

#include <QDebug>
#include <QSet>

namespace storage_cache_impl {

UnreadTextMessagesSummaryCache::UnreadTextMessagesSummaryCache(TextMessageDao* dao, Storage* storage)
    : m_dao(dao)
    , m_storage(storage)
{
}

UnreadTextMessagesSummary UnreadTextMessagesSummaryCache::unreadTextMessagesSummary(qint64 userId)
{
    auto found = m_hash.constFind(userId);
    if (found == m_hash.constEnd()) {
        found = m_hash.insert(userId, m_dao->selectUnreadTextMessagesSummary(userId).unreadTextMessageIdsByRoomId());
    }
    return UnreadTextMessagesSummary(userId, *found);
}

QList<UnreadTextMessagesSummary> UnreadTextMessagesSummaryCache::unreadTextMessagesSummaries(
    const QList<qint64>& userIds)
{
    QList<qint64> missing;
    QSet<qint64> asked;
    for (const qint64 userId : userIds) {
        if (!m_hash.contains(userId) && !asked.contains(userId)) {
            asked.insert(userId);
            missing.append(userId);
        }
    }
    if (!missing.isEmpty()) {
        for (const UnreadTextMessagesSummary& summary : m_dao->selectUnreadTextMessagesSummaries(missing)) {
            m_hash.insert(summary.userId(), summary.unreadTextMessageIdsByRoomId());
        }
    }
    QList<UnreadTextMessagesSummary> summaries;
    summaries.reserve(userIds.size());
    for (const qint64 userId : userIds) {
        summaries.append(UnreadTextMessagesSummary(userId, m_hash.value(userId)));
    }
    return summaries;
}

void UnreadTextMessagesSummaryCache::onTextMessageInserted(const TextMessage& textMessage)
{
    if (m_hash.isEmpty()) {
        return;
    }
    const qint64 roomId = textMessage.roomId();
    const FlatSet<qint64> memberIds
        = m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId).userIds();
    const auto& readers = textMessage.properties().textMessageReadTimestamps();
    const auto note = [&](qint64 userId, RoomMap& rooms) {
        FlatSet<qint64>& unread = rooms[roomId];
        if (readers.contains(userId)) {
            unread.remove(textMessage.textMessageId());
        } else {
            unread.insert(textMessage.textMessageId());
        }
        // Only this room's set changed: no other one is empty.
        if (unread.isEmpty()) {
            rooms.remove(roomId);
        }
    };
    // Whichever is fewer is walked: the room's members or the users held.
    if (memberIds.size() <= m_hash.size()) {
        for (const qint64 memberId : memberIds) {
            const auto held = m_hash.find(memberId);
            if (held != m_hash.end()) {
                note(memberId, *held);
            }
        }
    } else {
        for (auto it = m_hash.begin(); it != m_hash.end(); ++it) {
            if (memberIds.contains(it.key())) {
                note(it.key(), it.value());
            }
        }
    }
}

void UnreadTextMessagesSummaryCache::onTextMessageUpdated(
    const TextMessage& textMessage, const TextMessage& oldTextMessage)
{
    onTextMessageDeleted(oldTextMessage);
    onTextMessageInserted(textMessage);
}

void UnreadTextMessagesSummaryCache::onTextMessageDeleted(const TextMessage& textMessage)
{
    const qint64 roomId = textMessage.roomId();
    for (RoomMap& rooms : m_hash) {
        const auto room = rooms.find(roomId);
        if (room == rooms.end()) {
            continue;
        }
        room->remove(textMessage.textMessageId());
        if (room->isEmpty()) {
            rooms.erase(room);
        }
    }
}

void UnreadTextMessagesSummaryCache::onTextMessagesRead(qint64 readerUserId, const QList<qint64>& textMessageIds)
{
    const auto found = m_hash.find(readerUserId);
    if (found == m_hash.end()) {
        return;
    }
    RoomMap& rooms = found.value();
    for (auto room = rooms.begin(); room != rooms.end();) {
        for (const qint64 textMessageId : textMessageIds) {
            room->remove(textMessageId);
        }
        room = room->isEmpty() ? rooms.erase(room) : std::next(room);
    }
}

void UnreadTextMessagesSummaryCache::onAllTextMessagesInRoomRead(qint64 readerUserId, qint64 roomId)
{
    const auto found = m_hash.find(readerUserId);
    if (found != m_hash.end()) {
        found->remove(roomId);
    }
}

void UnreadTextMessagesSummaryCache::onMembershipChanged(qint64 userId, qint64 roomId, bool isMember)
{
    if (isMember) {
        m_hash.remove(userId);
        return;
    }
    const auto found = m_hash.find(userId);
    if (found != m_hash.end()) {
        found->remove(roomId);
    }
}

void UnreadTextMessagesSummaryCache::clear()
{
    m_hash.clear();
}

QByteArray UnreadTextMessagesSummaryCache::toByteArray() const
{
    ArgList args;
    for (auto it = m_hash.cbegin(); it != m_hash.cend(); ++it) {
        args.appendByteArray(UnreadTextMessagesSummary(it.key(), it.value()).toByteArray());
    }
    return args.toByteArray();
}

bool UnreadTextMessagesSummaryCache::fromByteArray(const QByteArray& bytes)
{
    QHash<qint64, RoomMap> read;
    ArgReader reader(bytes);
    while (reader.hasNext()) {
        const QByteArray record = reader.readByteArray();
        if (reader.hasError()) {
            break;
        }
        const UnreadTextMessagesSummary summary = UnreadTextMessagesSummary::fromByteArray(record);
        if (summary.isNull()) {
            return false;
        }
        read.insert(summary.userId(), summary.unreadTextMessageIdsByRoomId());
    }
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    clear();
    m_hash = read;
    return true;
}

} // namespace storage_cache_impl
