#pragma once

#include "FlatSet.h"

#include <QByteArray>
#include <QMap>

// For one user, per room, the ids of the messages the user has not read; or, where only the
// counts are held (the storage cache's summaries), the number of them.
class UnreadTextMessagesSummary {
public:
    UnreadTextMessagesSummary() = default;
    UnreadTextMessagesSummary(qint64 userId, const QMap<qint64, FlatSet<qint64>>& unreadTextMessageIdsByRoomId);
    // Rooms with a count of 0 or less are left out, as rooms without unread ids are.
    static UnreadTextMessagesSummary fromCounts(qint64 userId, const QMap<qint64, qint32>& unreadCountByRoomId);

    bool isNull() const { return m_isNull; }
    qint64 userId() const { return m_userId; }
    // False for a summary of counts, whose ids are not known.
    bool hasIds() const { return !m_isCountsOnly; }
    // Empty for a summary of counts.
    QMap<qint64, FlatSet<qint64>> unreadTextMessageIdsByRoomId() const { return m_unreadTextMessageIdsByRoomId; }
    // Of either form; only rooms with unread messages.
    QMap<qint64, qint32> unreadTextMessagesCountByRoomId() const;

    // 0 for a room that is not in the summary.
    qint32 unreadTextMessagesCount(qint64 roomId) const;

    // The ids form; empty for the null summary, and for a summary of counts, which has no ids
    // to write.
    QByteArray toByteArray() const;
    // The null summary for empty bytes, and (logged) for bytes it cannot read.
    static UnreadTextMessagesSummary fromByteArray(const QByteArray& bytes);

private:
    bool m_isNull = true;
    qint64 m_userId = 0;
    QMap<qint64, FlatSet<qint64>> m_unreadTextMessageIdsByRoomId;
    bool m_isCountsOnly = false;
    QMap<qint64, qint32> m_unreadCountByRoomId;
};
