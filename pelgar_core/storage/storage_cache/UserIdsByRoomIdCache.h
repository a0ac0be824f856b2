#pragma once

#include "FlatSet.h"

#include <QHash>

class TextMessage;
class TextMessageDao;

namespace storage_cache_impl {

// Per room, the distinct authors of its messages (former members included), as the table
// gives them, kept current by the text message cache's writes.
class UserIdsByRoomIdCache {
public:
    explicit UserIdsByRoomIdCache(TextMessageDao* dao);

    FlatSet<qint64> userIdsByRoomId(qint64 roomId);

    void onTextMessageInserted(const TextMessage& textMessage);
    void onTextMessageUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage);
    void onTextMessageDeleted(const TextMessage& textMessage);
    void clear();

    qint64 size() const { return m_hash.size(); }

private:
    FlatSet<qint64>& roomUserIds(qint64 roomId);

    TextMessageDao* m_dao = nullptr;
    QHash<qint64, FlatSet<qint64>> m_hash;
};

} // namespace storage_cache_impl
