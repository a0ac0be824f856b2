#pragma once

#include "FlatSet.h"

#include <QByteArray>
#include <QHash>
#include <QMap>

class Storage;
class TextMessage;
class TextMessageDao;
class UnreadTextMessagesSummary;

namespace storage_cache_impl {

// Per user, the ids of the messages the user has not read, by room: read from the table at
// the user's first request, then kept current by message writes, read marks and membership
// changes. Part of the storage cache snapshot. No held room has an empty id set.
class UnreadTextMessagesSummaryCache {
public:
    // storage gives the cached memberships.
    UnreadTextMessagesSummaryCache(TextMessageDao* dao, Storage* storage);

    // Never null.
    UnreadTextMessagesSummary unreadTextMessagesSummary(qint64 userId);
    // In the order asked; those not held yet are read together.
    QList<UnreadTextMessagesSummary> unreadTextMessagesSummaries(const QList<qint64>& userIds);

    void onTextMessageInserted(const TextMessage& textMessage);
    void onTextMessageUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage);
    void onTextMessageDeleted(const TextMessage& textMessage);
    void onTextMessagesRead(qint64 readerUserId, const QList<qint64>& textMessageIds);
    void onAllTextMessagesInRoomRead(qint64 readerUserId, qint64 roomId);
    // A user who left a room has nothing unread there any more; one who joined has all of
    // the room's unread messages, which only the table can tell.
    void onMembershipChanged(qint64 userId, qint64 roomId, bool isMember);
    void clear();

    // ArgList of one ByteArray (an UnreadTextMessagesSummary) per held user.
    QByteArray toByteArray() const;
    // False, with the cache unchanged, when a record cannot be read.
    bool fromByteArray(const QByteArray& bytes);

    qint64 size() const { return m_hash.size(); }

private:
    using RoomMap = QMap<qint64, FlatSet<qint64>>;

    TextMessageDao* m_dao = nullptr;
    QHash<qint64, RoomMap> m_hash;
    Storage* m_storage = nullptr;
};

} // namespace storage_cache_impl
