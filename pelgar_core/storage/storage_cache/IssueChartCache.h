#pragma once

#include "IssueChart.h"
#include "IssueChartQuery.h"

#include <QHash>

class Storage;
class TextMessage;
class TextMessageDao;

namespace storage_cache_impl {

// Issue charts by query, all dropped at the next write of an issue. A query that names no
// room is keyed by the list of all rooms at the time it is asked.
class IssueChartCache {
public:
    // storage gives the cached list of rooms.
    IssueChartCache(TextMessageDao* dao, Storage* storage);

    IssueChart issueChart(const IssueChartQuery& query);

    void onTextMessageInsertedOrDeleted(const TextMessage& textMessage);
    void onTextMessageUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage);
    void clear();

    qint64 size() const { return m_hash.size(); }

private:
    TextMessageDao* m_dao = nullptr;
    QHash<IssueChartQuery, IssueChart> m_hash;
    Storage* m_storage = nullptr;
};

} // namespace storage_cache_impl
