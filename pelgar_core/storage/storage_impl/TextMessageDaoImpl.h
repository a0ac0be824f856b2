/*
 * Implements the TextMessageDao interface on top of SQLite statements, so callers work through the
 * base class and get back plain values such as messages, sets, maps and id lists, not live
 * statements. The private helpers hold what the queries share: one takes SQL text together with
 * the bounds of a thread window, one binds a message to a statement, and the static readers turn
 * rows into values. The static helpers have no object and so cannot reach the DaoContext pointer;
 * they work on the statement handed to them.
 */
#pragma once

#include "TextMessageDao.h"

// Declared at global scope on purpose of lookup: inside storage_impl the same line would name a
// different class. The declaration is enough because this header uses the type through pointers.
class SQLiteStatementWrapper;

namespace storage_impl {

class DaoContext;

class TextMessageDaoImpl : public TextMessageDao {
public:
    // Creates the TEXT_MESSAGE table and its indexes when missing.
    explicit TextMessageDaoImpl(DaoContext* context);

    qint64 nextTextMessageId() override;
    void insertTextMessage(const TextMessage& textMessage) override;
    void updateTextMessage(const TextMessage& textMessage) override;
    void deleteTextMessageByTextMessageId(qint64 textMessageId) override;
    // Hands back messages by value, while the other deletes return nothing, so the caller can
    // still use the list once the rows are gone.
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
    // Only a flag comes back, so the caller does not receive the rows here, unlike with the map
    // returned by selectTextMessageIdToLastModifiedByRoomId.
    bool loadTextMessageIdToLastModifiedByRoomId(qint64 roomId, int maxRows) override;
    QByteArray selectTextMessagePagesChecksum(qint64 roomId, int pageSize) override;
    TextMessageSet selectLatestTextMessagesInRoom(qint64 roomId, qint64 afterTextMessageId, int limit) override;
    // The three ids are adjacent and share one type, so the compiler accepts them in the wrong
    // order: room first, then parent, then message.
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
    // The outcome travels apart from the number, so a count of 0 can be told from a false return.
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

private:
    // The messages of one thread (main thread or one discussion) next to a message.
    TextMessageSet selectThreadWindow(
        const char* sql, qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit);
    // Rows of TEXT_MESSAGE_ID and their bytes.
    static QList<TextMessageRowBytes> selectRowBytes(SQLiteStatementWrapper* query);
    // Every column but TEXT_MESSAGE_ID, in table order.
    static void bindColumnsAfterKey(SQLiteStatementWrapper* statement, const TextMessage& textMessage);
    // In SQLite a row is the current position of a stepped statement, so the statement must stand
    // on a row here, and the values must be taken before the next step.
    static TextMessage fromRow(SQLiteStatementWrapper* row);
    // Null when the query has no row.
    static TextMessage selectFirstTextMessage(SQLiteStatementWrapper* query);
    // Row order matters when choosing between this and the next reader: over ids 1 to 5, a
    // descending query with a limit of 3 yields 5, 4, 3 and belongs to the newest first one.
    static TextMessageSet selectTextMessageSet(SQLiteStatementWrapper* query);
    // For rows that arrive newest first.
    static TextMessageSet selectTextMessageSetFromNewestFirst(SQLiteStatementWrapper* query);
    // The first column of every row.
    static FlatSet<qint64> selectIdSet(SQLiteStatementWrapper* query);

    // Not owned: the class declares no destructor that would delete it, so the context must stay
    // alive for as long as the methods use it.
    DaoContext* m_context = nullptr;
};

} // namespace storage_impl
