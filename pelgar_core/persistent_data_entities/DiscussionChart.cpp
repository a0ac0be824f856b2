/*
 * Tracks which messages of one room are top-level, which replies hang under them and when each was
 * created. The insert and delete handlers first pass through the same guard, then update the three
 * containers together. Byte conversion is left to DiscussionChartSerializer.
 */
#include "DiscussionChart.h"

#include "DiscussionChartSerializer.h"
#include "TextMessage.h"

#include <QDebug>

DiscussionChart::DiscussionChart(qint64 roomId, const FlatSet<qint64>& topLevelTextMessageIds,
    const QMap<qint64, FlatSet<qint64>>& discussions, const QMap<qint64, qint64>& createdUtcMillisByTextMessageId)
    : m_isNull(false)
    , m_roomId(roomId)
    , m_topLevelTextMessageIds(topLevelTextMessageIds)
    , m_discussions(discussions)
    , m_createdUtcMillisByTextMessageId(createdUtcMillisByTextMessageId)
{
}

FlatSet<qint64> DiscussionChart::discussionTextMessageIds(qint64 topLevelTextMessageId) const
{
    // QMap::value returns an empty set for an unknown id and, unlike operator[], adds no entry, so
    // asking never makes hasDiscussion true.
    return m_discussions.value(topLevelTextMessageId);
}

bool DiscussionChart::hasDiscussion(qint64 textMessageId) const
{
    return m_discussions.contains(textMessageId);
}

bool DiscussionChart::canBeModifiedBy(const TextMessage& textMessage) const
{
    if (m_isNull) {
        qCritical() << "The modifier method cannot be called on a null DiscussionChart.";
        return false;
    }
    if (textMessage.roomId() != m_roomId) {
        qCritical() << "Wrong roomId";
        return false;
    }
    return true;
}

void DiscussionChart::onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(const TextMessage& textMessage)
{
    if (!canBeModifiedBy(textMessage)) {
        return;
    }
    if (textMessage.hasParentTextMessage()) {
        // The parent is recorded even if it has not been seen itself: reply 7 to message 3 gives
        // top-level {3} and discussions {3: {7}}. Its creation time is filled in only when the
        // parent arrives.
        m_topLevelTextMessageIds.insert(textMessage.parentTextMessageId());
        m_discussions[textMessage.parentTextMessageId()].insert(textMessage.textMessageId());
    } else {
        m_topLevelTextMessageIds.insert(textMessage.textMessageId());
    }
    m_createdUtcMillisByTextMessageId.insert(textMessage.textMessageId(), textMessage.createdUtcMillis());
}

void DiscussionChart::onTextMessageDeleted_usedByDiscussionChartCacheOnly(const TextMessage& textMessage)
{
    if (!canBeModifiedBy(textMessage)) {
        return;
    }
    // Ids are unique across roles here, so for a reply this normally finds nothing and the branch
    // below does the work.
    m_topLevelTextMessageIds.remove(textMessage.textMessageId());
    if (textMessage.hasParentTextMessage()) {
        const auto it = m_discussions.find(textMessage.parentTextMessageId());
        if (it != m_discussions.end()) {
            it->remove(textMessage.textMessageId());
            // hasDiscussion tests only for the key, so an empty set left behind would still count
            // as a discussion.
            if (it->isEmpty()) {
                m_discussions.erase(it);
            }
        }
    }
    m_createdUtcMillisByTextMessageId.remove(textMessage.textMessageId());
}

QByteArray DiscussionChart::toByteArray() const
{
    return DiscussionChartSerializer::toByteArray(*this);
}

DiscussionChart DiscussionChart::fromByteArray(const QByteArray& bytes)
{
    return DiscussionChartSerializer::fromByteArray(bytes);
}
