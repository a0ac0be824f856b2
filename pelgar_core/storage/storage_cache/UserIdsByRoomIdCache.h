#pragma once

#include "FlatSet.h"

#include <QHash>

#include <limits>

class TextMessage;
class TextMessageDao;

namespace storage_cache_impl {

// Per room, the distinct authors of its messages (former members included), as the table
// gives them, kept current by the text message cache's writes.
class UserIdsByRoomIdCache {
public:
    explicit UserIdsByRoomIdCache(TextMessageDao* dao);

    FlatSet<qint64> userIdsByRoomId(qint64 roomId);
    // Reads the authors of at most limit more messages of a room not held, newest first; true
    // once the room is held, so that a large room is read between other work.
    bool loadStep(qint64 roomId, int limit);

    void onTextMessageInserted(const TextMessage& textMessage);
    void onTextMessageUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage);
    void onTextMessageDeleted(const TextMessage& textMessage);
    void clear();

    qint64 size() const { return m_hash.size(); }

private:
    FlatSet<qint64>& roomUserIds(qint64 roomId);
    void forgetRoom(qint64 roomId);

    // A room read so far: the authors of its messages from belowId up.
    struct PartialRoom {
        FlatSet<qint64> userIds;
        qint64 belowId = std::numeric_limits<qint64>::max();
    };

    TextMessageDao* m_dao = nullptr;
    QHash<qint64, FlatSet<qint64>> m_hash;
    QHash<qint64, PartialRoom> m_partialRooms;
};

} // namespace storage_cache_impl
