#include "UnreadTextMessagesSummary.h"

#include "IdMapItems.h"

#include "ArgList.h"
#include "ArgReader.h"

#include <QDebug>

UnreadTextMessagesSummary::UnreadTextMessagesSummary(
    qint64 userId, const QMap<qint64, FlatSet<qint64>>& unreadTextMessageIdsByRoomId)
    : m_isNull(false)
    , m_userId(userId)
    , m_unreadTextMessageIdsByRoomId(unreadTextMessageIdsByRoomId)
{
}

UnreadTextMessagesSummary UnreadTextMessagesSummary::fromCounts(
    qint64 userId, const QMap<qint64, qint32>& unreadCountByRoomId)
{
    UnreadTextMessagesSummary summary(userId, {});
    summary.m_isCountsOnly = true;
    for (auto room = unreadCountByRoomId.cbegin(); room != unreadCountByRoomId.cend(); ++room) {
        if (room.value() > 0) {
            summary.m_unreadCountByRoomId.insert(summary.m_unreadCountByRoomId.cend(), room.key(), room.value());
        }
    }
    return summary;
}

QMap<qint64, qint32> UnreadTextMessagesSummary::unreadTextMessagesCountByRoomId() const
{
    if (m_isCountsOnly) {
        return m_unreadCountByRoomId;
    }
    QMap<qint64, qint32> counts;
    for (auto room = m_unreadTextMessageIdsByRoomId.cbegin(); room != m_unreadTextMessageIdsByRoomId.cend(); ++room) {
        if (!room->isEmpty()) {
            counts.insert(counts.cend(), room.key(), qint32(room->size()));
        }
    }
    return counts;
}

qint32 UnreadTextMessagesSummary::unreadTextMessagesCount(qint64 roomId) const
{
    if (m_isCountsOnly) {
        return m_unreadCountByRoomId.value(roomId);
    }
    return qint32(m_unreadTextMessageIdsByRoomId.value(roomId).size());
}

QByteArray UnreadTextMessagesSummary::toByteArray() const
{
    if (m_isNull || m_isCountsOnly) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt64(m_userId);
    appendIdMapItems(&list, m_unreadTextMessageIdsByRoomId);
    return list.toByteArray();
}

UnreadTextMessagesSummary UnreadTextMessagesSummary::fromByteArray(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return UnreadTextMessagesSummary();
    }
    ArgReader reader(bytes);
    const qint64 userId = reader.readInt64();
    const QMap<qint64, FlatSet<qint64>> unreadTextMessageIdsByRoomId = readIdToIdSetItems(&reader);
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        return UnreadTextMessagesSummary();
    }
    return UnreadTextMessagesSummary(userId, unreadTextMessageIdsByRoomId);
}
