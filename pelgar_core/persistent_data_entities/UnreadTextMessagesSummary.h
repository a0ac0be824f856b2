#pragma once

#include "FlatSet.h"

#include <QByteArray>
#include <QMap>

// For one user, per room, the ids of the messages the user has not read.
class UnreadTextMessagesSummary {
public:
    UnreadTextMessagesSummary() = default;
    UnreadTextMessagesSummary(qint64 userId, const QMap<qint64, FlatSet<qint64>>& unreadTextMessageIdsByRoomId);

    bool isNull() const { return m_isNull; }
    qint64 userId() const { return m_userId; }
    QMap<qint64, FlatSet<qint64>> unreadTextMessageIdsByRoomId() const { return m_unreadTextMessageIdsByRoomId; }

    // 0 for a room that is not in the summary.
    qint32 unreadTextMessagesCount(qint64 roomId) const;

    // Empty for the null summary.
    QByteArray toByteArray() const;
    // The null summary for empty bytes, and (logged) for bytes it cannot read.
    static UnreadTextMessagesSummary fromByteArray(const QByteArray& bytes);

private:
    bool m_isNull = true;
    qint64 m_userId = 0;
    QMap<qint64, FlatSet<qint64>> m_unreadTextMessageIdsByRoomId;
};
