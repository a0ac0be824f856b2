/*
 * Caches issue charts by their full query and asks the DAO for a missing one. It does not work out
 * which charts a message affects: a write that involves an issue empties the hash, and other
 * messages leave it alone.
 */
#include "IssueChartCache.h"

#include "RoomDao.h"
#include "RoomSet.h"
#include "Storage.h"
#include "TextMessage.h"
#include "TextMessageDao.h"

namespace storage_cache_impl {

namespace issue_chart_cache_rule {

bool isIssue(const TextMessage& textMessage)
{
    return textMessage.textMessageType() == TextMessageType::Issue;
}

} // namespace issue_chart_cache_rule

IssueChartCache::IssueChartCache(TextMessageDao* dao, Storage* storage)
    : m_dao(dao)
    , m_storage(storage)
{
}

IssueChart IssueChartCache::issueChart(const IssueChartQuery& query)
{
    // With rooms 1 and 2, a query naming none is keyed as {1, 2}. After room 3 is added the key is
    // {1, 2, 3}, so the older chart is not returned for it.
    const FlatSet<qint64> roomIds
        = query.roomIds().isEmpty() ? m_storage->roomDao()->selectAllRooms().roomIds() : query.roomIds();
    const IssueChartQuery key(query.userIds(), roomIds, query.issueAssignees(), query.issueTypes(),
        query.issueStatuses(), query.textMessagePriorities(), query.includeIssuesWithoutAssignees());
    auto found = m_hash.constFind(key);
    if (found == m_hash.constEnd()) {
        found = m_hash.insert(key, m_dao->selectIssueSummaries(key));
    }
    return *found;
}

void IssueChartCache::onTextMessageInsertedOrDeleted(const TextMessage& textMessage)
{
    if (issue_chart_cache_rule::isIssue(textMessage)) {
        clear();
    }
}

void IssueChartCache::onTextMessageUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage)
{
    // Both forms count, since a message that stops being an issue must also leave the charts.
    if (issue_chart_cache_rule::isIssue(textMessage) || issue_chart_cache_rule::isIssue(oldTextMessage)) {
        clear();
    }
}

void IssueChartCache::clear()
{
    m_hash.clear();
}

} // namespace storage_cache_impl
