#pragma once

#include "DiscussionChart.h"

#include <QByteArray>
#include <QHash>

class TextMessage;
class TextMessageDao;

namespace storage_cache_impl {

// Per room, its discussion chart, read from the table once and then kept current by the text
// message cache's writes; a room that is not held stays not held on a write. Part of the
// storage cache snapshot.
class DiscussionChartCache {
public:
    explicit DiscussionChartCache(TextMessageDao* dao);

    DiscussionChart discussionChartByRoomId(qint64 roomId);

    void onTextMessageInserted(const TextMessage& textMessage);
    void onTextMessageUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage);
    void onTextMessageDeleted(const TextMessage& textMessage);
    void clear();

    // ArgList of (Int64 room id, ByteArray chart) pairs.
    QByteArray toByteArray() const;
    // False, with the cache unchanged, when a pair cannot be read.
    bool fromByteArray(const QByteArray& bytes);

    qint64 size() const { return m_hash.size(); }

private:
    TextMessageDao* m_dao = nullptr;
    QHash<qint64, DiscussionChart> m_hash;
};

} // namespace storage_cache_impl
