#pragma once

#include "FlatSet.h"
#include "TextMessageRowBytes.h"

#include <QList>
#include <QMap>

class DiscussionChart;
class EntityIdRange;
class EntityIdToLastModifiedMap;
class IssueChart;
class IssueChartQuery;
class QByteArray;
class TextMessage;
class TextMessageSet;
class TextMessageReadTimestamps;
class TextMessageType;
class TimeRange;
class UnreadTextMessagesSummary;

// Messages, issues and meetings of every room: the TEXT_MESSAGE table. A main-thread
// message has parent id 0; the newest message is the one with the largest id.
class TextMessageDao {
public:
    virtual ~TextMessageDao() = default;

    // A new text message id, never handed out before.
    virtual qint64 nextTextMessageId() = 0;
    virtual void insertTextMessage(const TextMessage& textMessage) = 0;
    virtual void updateTextMessage(const TextMessage& textMessage) = 0;
    virtual void deleteTextMessageByTextMessageId(qint64 textMessageId) = 0;
    // Those of the messages that are stored, as deleteTextMessageByTextMessageId would delete
    // them one by one, in one statement; they are returned as they were stored, in the order
    // given.
    virtual QList<TextMessage> deleteTextMessagesByTextMessageIds(const QList<qint64>& textMessageIds) = 0;
    virtual void deleteTextMessagesByUserId(qint64 userId) = 0;
    virtual void deleteTextMessagesByRoomId(qint64 roomId) = 0;
    virtual void deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) = 0;
    virtual TextMessage selectTextMessageByTextMessageId(qint64 textMessageId) = 0;
    virtual TextMessage selectLastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) = 0;
    virtual TextMessage selectLastTopLevelTextMessageByRoomId(qint64 roomId) = 0;
    // What selectLastTopLevelTextMessageByRoomId finds for each of the rooms, read in one
    // statement; rooms without such a message have none in the set.
    virtual TextMessageSet selectLastTopLevelTextMessagesByRoomIds(const FlatSet<qint64>& roomIds) = 0;
    virtual TextMessageSet selectTextMessagesByRoomIdsAndTextMessageType(
        const FlatSet<qint64>& roomIds, const TextMessageType& textMessageType)
        = 0;
    virtual IssueChart selectIssueSummaries(const IssueChartQuery& query) = 0;
    virtual FlatSet<qint64> selectAllTextMessageIds() = 0;
    virtual FlatSet<qint64> selectTextMessageIdsByUserId(qint64 userId) = 0;
    // The user's lowest ids, at most maxCount of them.
    virtual FlatSet<qint64> selectFirstTextMessageIdsByUserId(qint64 userId, int maxCount) = 0;
    virtual FlatSet<qint64> selectTextMessageIdsByUserIdAndRoomId(qint64 userId, qint64 roomId) = 0;
    virtual TextMessageSet selectTextMessagesByTextMessageIds(const FlatSet<qint64>& textMessageIds) = 0;
    virtual EntityIdToLastModifiedMap selectTextMessageIdToLastModifiedByRoomId(qint64 roomId) = 0;
    virtual EntityIdToLastModifiedMap selectTextMessageIdToLastModifiedByRoomIdAndRange(
        qint64 roomId, const EntityIdRange& range)
        = 0;
    // The entries of the room's messages with ids below belowTextMessageId, newest first, at
    // most limit of them: a large room read a step at a time.
    virtual EntityIdToLastModifiedMap selectTextMessageIdToLastModifiedByRoomIdBelow(
        qint64 roomId, qint64 belowTextMessageId, int limit)
        = 0;
    // Brings the room's id-to-last-modified map a step nearer to being held in memory, reading
    // at most maxRows rows; true once it is, when the map, its ranges and the room's summary
    // checksums cost no read of the table. Storage without memory of its own is always ready.
    virtual bool loadTextMessageIdToLastModifiedByRoomId(qint64 roomId, int maxRows) = 0;
    // The room's 20-byte summary checksum over its pages of that size.
    virtual QByteArray selectTextMessagePagesChecksum(qint64 roomId, int pageSize) = 0;
    virtual TextMessageSet selectLatestTextMessagesInRoom(qint64 roomId, qint64 afterTextMessageId, int limit) = 0;
    virtual TextMessageSet selectTextMessagesBefore(
        qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit)
        = 0;
    virtual TextMessageSet selectTextMessagesAfter(
        qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit)
        = 0;
    // The rows the window's select reads, in its order, by their sizes only: what a page can
    // carry is chosen before any text is read.
    virtual QList<TextMessageRowBytes> selectTextMessageRowBytes(const TextMessageWindow& window) = 0;
    // The same for messages by id, ascending; ids not stored are left out.
    virtual QList<TextMessageRowBytes> selectTextMessageRowBytesByTextMessageIds(const FlatSet<qint64>& textMessageIds)
        = 0;
    // The table gives the unread ids; storage that holds the counts in memory gives the counts
    // alone (UnreadTextMessagesSummary::hasIds).
    virtual UnreadTextMessagesSummary selectUnreadTextMessagesSummary(qint64 userId) = 0;
    // The same for several users, in the order of their ids; each room's messages are read once
    // for all of its members among them.
    virtual QList<UnreadTextMessagesSummary> selectUnreadTextMessagesSummaries(const QList<qint64>& userIds) = 0;
    // The read marks of the room's messages with ids above afterTextMessageId, oldest first, at
    // most limit of them: a large room's read state read a step at a time.
    virtual QMap<qint64, TextMessageReadTimestamps> selectTextMessageReadTimestampsByRoomIdAfter(
        qint64 roomId, qint64 afterTextMessageId, int limit)
        = 0;
    // Begins reading the user's unread summary into memory a room at a time: the rooms still to
    // read, none once it is held. Storage without memory of its own reads nothing ahead.
    virtual QList<qint64> beginUnreadTextMessagesSummary(qint64 userId) = 0;
    // Reads at most maxRows more of the room's messages, once for all the summaries begun that
    // wait for it; true once none of them does.
    virtual bool loadUnreadTextMessagesByRoomId(qint64 roomId, int maxRows) = 0;
    // The user's count of unread messages in the room, true when it is known without reading
    // the table. Otherwise the user's summary begins, and mark lets
    // unreadTextMessagesCountAtMark tell the count as it is at this call, writes since then
    // left out, once the room has been read.
    virtual bool probeUnreadTextMessagesCount(qint64 userId, qint64 roomId, int* count, qint64* mark) = 0;
    // True, with the count and the mark spent, once the room has been read for the user.
    virtual bool unreadTextMessagesCountAtMark(qint64 userId, qint64 roomId, qint64 mark, int* count) = 0;
    virtual void setTextMessagesReadTimestamp(
        const FlatSet<qint64>& textMessageIds, qint64 readerUserId, qint64 utcMillis)
        = 0;
    // The ids it marked: those the reader had not read yet.
    virtual FlatSet<qint64> setAllTextMessagesInRoomRead(qint64 roomId, qint64 readerUserId, qint64 utcMillis) = 0;
    virtual FlatSet<qint64> selectDistinctUserIdsByRoomId(qint64 roomId) = 0;
    // Message id -> author of the room's messages with ids below belowTextMessageId, newest
    // first, at most limit of them: a large room's authors read a step at a time.
    virtual QMap<qint64, qint64> selectTextMessageUserIdsByRoomIdBelow(
        qint64 roomId, qint64 belowTextMessageId, int limit)
        = 0;
    // Brings the room's distinct authors a step nearer to being held in memory, reading at most
    // maxRows rows; true once they are. Storage without memory of its own is always ready.
    virtual bool loadDistinctUserIdsByRoomId(qint64 roomId, int maxRows) = 0;
    virtual DiscussionChart selectDiscussionChartByRoomId(qint64 roomId) = 0;
    virtual qint64 selectTextMessageCount() = 0;
    // The null range when the room has no main-thread message on one of the two sides.
    virtual EntityIdRange selectTopLevelTextMessageIdRangeByTimeRange(qint64 roomId, const TimeRange& timeRange) = 0;
};
