#pragma once

#include "FlatSet.h"

#include <QByteArray>
#include <QMap>

class TextMessage;

// The discussion structure of one room: its top-level messages, the replies under each of
// them, and every message's creation time.
class DiscussionChart {
public:
    DiscussionChart() = default;
    DiscussionChart(qint64 roomId, const FlatSet<qint64>& topLevelTextMessageIds,
        const QMap<qint64, FlatSet<qint64>>& discussions, const QMap<qint64, qint64>& createdUtcMillisByTextMessageId);

    bool isNull() const { return m_isNull; }
    qint64 roomId() const { return m_roomId; }
    FlatSet<qint64> topLevelTextMessageIds() const { return m_topLevelTextMessageIds; }
    // Top-level message id -> its reply ids; only messages with replies have an entry.
    QMap<qint64, FlatSet<qint64>> discussions() const { return m_discussions; }
    QMap<qint64, qint64> createdUtcMillisByTextMessageId() const { return m_createdUtcMillisByTextMessageId; }

    // The reply ids, empty when the message has none.
    FlatSet<qint64> discussionTextMessageIds(qint64 topLevelTextMessageId) const;
    bool hasDiscussion(qint64 textMessageId) const;

    // Keep a cached chart in step with the room's messages. A null chart or a message of
    // another room is logged and changes nothing.
    void onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(const TextMessage& textMessage);
    // A top-level message keeps its entry of replies until its last reply is deleted.
    void onTextMessageDeleted_usedByDiscussionChartCacheOnly(const TextMessage& textMessage);

    QByteArray toByteArray() const;
    static DiscussionChart fromByteArray(const QByteArray& bytes);

private:
    bool canBeModifiedBy(const TextMessage& textMessage) const;

    bool m_isNull = true;
    qint64 m_roomId = 0;
    FlatSet<qint64> m_topLevelTextMessageIds;
    QMap<qint64, FlatSet<qint64>> m_discussions;
    QMap<qint64, qint64> m_createdUtcMillisByTextMessageId;
};
