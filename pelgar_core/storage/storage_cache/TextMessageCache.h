#pragma once

#include "DiscussionChartCache.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedCache.h"
#include "IssueChartCache.h"
#include "LruCache.h"
#include "SummaryChecksumCache.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "TextMessageSet.h"
#include "UnreadTextMessagesSummaryCache.h"
#include "UserIdsByRoomIdCache.h"

class Storage;

namespace storage_cache_impl {

// The text messages of every room, written through to the table and answered from memory
// where the server repeats its reads: messages by id, the rooms' id-to-last-modified maps and
// checksums, unread summaries, authors, discussion charts and issue charts. Every member is
// told of each write after the table has taken it.
class TextMessageCache : public TextMessageDao {
public:
    static constexpr qint64 kTextMessageHashCapacity = 10240;
    // And at most this much memory of messages: a message's text is as long as its author likes.
    static constexpr qint64 kTextMessageHashMaxBytes = 16 * 1024 * 1024;
    static qint64 heldBytesOf(const TextMessage& textMessage);

    // storage gives the cached rooms and memberships.
    TextMessageCache(TextMessageDao* dao, Storage* storage);
    ~TextMessageCache() override;

    qint64 nextTextMessageId() override;
    // An id that is already stored is logged and nothing is written.
    void insertTextMessage(const TextMessage& textMessage) override;
    // A message that is not stored is logged and nothing is written.
    void updateTextMessage(const TextMessage& textMessage) override;
    void deleteTextMessageByTextMessageId(qint64 textMessageId) override;
    // Every member follows the rows at once: each room's unread counts are walked once, not once
    // per message.
    QList<TextMessage> deleteTextMessagesByTextMessageIds(const QList<qint64>& textMessageIds) override;
    void deleteTextMessagesByUserId(qint64 userId) override;
    void deleteTextMessagesByRoomId(qint64 roomId) override;
    void deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) override;
    TextMessage selectTextMessageByTextMessageId(qint64 textMessageId) override;
    TextMessage selectLastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) override;
    TextMessage selectLastTopLevelTextMessageByRoomId(qint64 roomId) override;
    TextMessageSet selectLastTopLevelTextMessagesByRoomIds(const FlatSet<qint64>& roomIds) override;
    TextMessageSet selectTextMessagesByRoomIdsAndTextMessageType(
        const FlatSet<qint64>& roomIds, const TextMessageType& textMessageType) override;
    IssueChart selectIssueSummaries(const IssueChartQuery& query) override;
    FlatSet<qint64> selectAllTextMessageIds() override;
    FlatSet<qint64> selectTextMessageIdsByUserId(qint64 userId) override;
    FlatSet<qint64> selectFirstTextMessageIdsByUserId(qint64 userId, int maxCount) override;
    FlatSet<qint64> selectTextMessageIdsByUserIdAndRoomId(qint64 userId, qint64 roomId) override;
    TextMessageSet selectTextMessagesByTextMessageIds(const FlatSet<qint64>& textMessageIds) override;
    EntityIdToLastModifiedMap selectTextMessageIdToLastModifiedByRoomId(qint64 roomId) override;
    EntityIdToLastModifiedMap selectTextMessageIdToLastModifiedByRoomIdAndRange(
        qint64 roomId, const EntityIdRange& range) override;
    EntityIdToLastModifiedMap selectTextMessageIdToLastModifiedByRoomIdBelow(
        qint64 roomId, qint64 belowTextMessageId, int limit) override;
    bool loadTextMessageIdToLastModifiedByRoomId(qint64 roomId, int maxRows) override;
    QByteArray selectTextMessagePagesChecksum(qint64 roomId, int pageSize) override;
    TextMessageSet selectLatestTextMessagesInRoom(qint64 roomId, qint64 afterTextMessageId, int limit) override;
    TextMessageSet selectTextMessagesBefore(
        qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit) override;
    TextMessageSet selectTextMessagesAfter(
        qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit) override;
    QList<TextMessageRowBytes> selectTextMessageRowBytes(const TextMessageWindow& window) override;
    QList<TextMessageRowBytes> selectTextMessageRowBytesByTextMessageIds(
        const FlatSet<qint64>& textMessageIds) override;
    UnreadTextMessagesSummary selectUnreadTextMessagesSummary(qint64 userId) override;
    QList<UnreadTextMessagesSummary> selectUnreadTextMessagesSummaries(const QList<qint64>& userIds) override;
    QMap<qint64, TextMessageReadTimestamps> selectTextMessageReadTimestampsByRoomIdAfter(
        qint64 roomId, qint64 afterTextMessageId, int limit) override;
    QList<qint64> beginUnreadTextMessagesSummary(qint64 userId) override;
    bool loadUnreadTextMessagesByRoomId(qint64 roomId, int maxRows) override;
    bool probeUnreadTextMessagesCount(qint64 userId, qint64 roomId, int* count, qint64* mark) override;
    bool unreadTextMessagesCountAtMark(qint64 userId, qint64 roomId, qint64 mark, int* count) override;
    void setTextMessagesReadTimestamp(
        const FlatSet<qint64>& textMessageIds, qint64 readerUserId, qint64 utcMillis) override;
    FlatSet<qint64> setAllTextMessagesInRoomRead(qint64 roomId, qint64 readerUserId, qint64 utcMillis) override;
    FlatSet<qint64> selectDistinctUserIdsByRoomId(qint64 roomId) override;
    QMap<qint64, qint64> selectTextMessageUserIdsByRoomIdBelow(
        qint64 roomId, qint64 belowTextMessageId, int limit) override;
    bool loadDistinctUserIdsByRoomId(qint64 roomId, int maxRows) override;
    DiscussionChart selectDiscussionChartByRoomId(qint64 roomId) override;
    qint64 selectTextMessageCount() override;
    EntityIdRange selectTopLevelTextMessageIdRangeByTimeRange(qint64 roomId, const TimeRange& timeRange) override;

    // Forwarded by the storage cache from the membership cache.
    void onMembershipChanged(qint64 userId, qint64 roomId, bool isMember);

    // Empties every member; the table is not touched.
    void clear();
    // The snapshot payload: the unread summaries, discussion charts and room checksums.
    QByteArray toByteArray() const;
    // False when a section cannot be read; sections read before it stay restored.
    bool fromByteArray(const QByteArray& bytes);
    QString toString() const;

    // For tests and benchmarks.
    qint64 heldTextMessageCount() const { return m_textMessageHash.size(); }
    qint64 heldTextMessageBytes() const { return m_textMessageHash.weight(); }
    const UnreadTextMessagesSummaryCache& unreadTextMessagesSummaryCache() const
    {
        return m_unreadTextMessagesSummaryCache;
    }

private:
    // Read records read a step at a time before a bulk delete: what one step decodes stays small.
    static constexpr int kReadRecordsPerStep = 4096;

    // Every member but the unread counts, which bulk deletes keep current instead.
    void clearAllButUnread();
    // The read records of the room's messages in the range, ascending.
    QList<UnreadTextMessagesSummaryCache::ReadRecord> readRecords(qint64 roomId, const EntityIdRange& range);
    void onInserted(const TextMessage& textMessage);
    void onUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage);
    void onDeleted(const QList<TextMessage>& textMessages);

    TextMessageDao* m_dao = nullptr;
    LruCache<TextMessage, TextMessageSet, &TextMessage::textMessageId> m_textMessageHash;
    EntityIdToLastModifiedCache<TextMessage, &TextMessage::textMessageId> m_textMessageIdToLastModifiedCache;
    UnreadTextMessagesSummaryCache m_unreadTextMessagesSummaryCache;
    SummaryChecksumCache m_textMessageSummaryChecksumCache;
    UserIdsByRoomIdCache m_userIdsByRoomIdCache;
    DiscussionChartCache m_discussionChartCache;
    IssueChartCache m_issueChartCache;
};

} // namespace storage_cache_impl
