/*
 * Keeps discussion charts in a hash by room id. A read fills in a missing room from the DAO, while
 * the write hooks change or drop a held chart and never load one. The whole hash can be turned
 * into bytes and restored from them.
 */
#include "DiscussionChartCache.h"

#include "ArgList.h"
#include "StorageCacheUtil.h"
#include "TextMessage.h"
#include "TextMessageDao.h"

#include <QDebug>

namespace storage_cache_impl {

DiscussionChartCache::DiscussionChartCache(TextMessageDao* dao)
    : m_dao(dao)
{
}

DiscussionChart DiscussionChartCache::discussionChartByRoomId(qint64 roomId)
{
    auto found = m_hash.constFind(roomId);
    if (found == m_hash.constEnd()) {
        // The DAO is called before insert runs, so a throw leaves no entry for the room.
        found = m_hash.insert(roomId, m_dao->selectDiscussionChartByRoomId(roomId));
    }
    return *found;
}

void DiscussionChartCache::onTextMessageInserted(const TextMessage& textMessage)
{
    const auto found = m_hash.find(textMessage.roomId());
    if (found == m_hash.end()) {
        return;
    }
    // The chart would list a reply's parent as a main-thread message even when the table has
    // no such main-thread row (a parent deleted with its author, or in another room); only
    // the table can tell, so such a room is read again.
    if (textMessage.hasParentTextMessage()
        && !found->topLevelTextMessageIds().contains(textMessage.parentTextMessageId())) {
        // With top-level ids 5 and 9 in the chart, a reply to 5 is added in place, but a reply to
        // 7 drops the chart and the next read builds it anew.
        m_hash.erase(found);
        return;
    }
    found->onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(textMessage);
}

void DiscussionChartCache::onTextMessageUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage)
{
    // The old form goes first, so that the insert finds no trace of it. Each call looks up the
    // room of its own message: one moved from room 1 to room 2 leaves the first chart and enters
    // the second.
    onTextMessageDeleted(oldTextMessage);
    onTextMessageInserted(textMessage);
}

void DiscussionChartCache::onTextMessageDeleted(const TextMessage& textMessage)
{
    const auto found = m_hash.find(textMessage.roomId());
    if (found != m_hash.end()) {
        found->onTextMessageDeleted_usedByDiscussionChartCacheOnly(textMessage);
    }
}

void DiscussionChartCache::clear()
{
    m_hash.clear();
}

QByteArray DiscussionChartCache::toByteArray() const
{
    ArgList args;
    for (auto it = m_hash.cbegin(); it != m_hash.cend(); ++it) {
        // QHash has no fixed order, so equal caches may give different bytes.
        args.appendInt64(it.key());
        args.appendByteArray(it.value().toByteArray());
    }
    return args.toByteArray();
}

bool DiscussionChartCache::fromByteArray(const QByteArray& bytes)
{
    QString errorText;
    const bool isRead = StorageCacheUtil::readPairs(
        bytes, &m_hash,
        [](const QByteArray& chartBytes, DiscussionChart* chart) {
            *chart = DiscussionChart::fromByteArray(chartBytes);
            // A null chart marks its bytes as unreadable.
            return !chart->isNull();
        },
        &errorText);
    if (!errorText.isEmpty()) {
        qCritical().noquote() << errorText;
    }
    return isRead;
}

} // namespace storage_cache_impl
