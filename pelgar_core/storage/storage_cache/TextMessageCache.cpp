/*
 * Answers text message queries from several derived views held in memory, and passes the remaining
 * ones straight to the table. Single-row writes reach the table first, then onInserted, onUpdated
 * or onDeleted hands the affected rows to the views. Deletes by user, room or range don't list
 * their rows to the views but empty them, except for the unread counts, which are corrected from
 * read records collected before the rows go. The views are right only while writes come through
 * this class. The unread counts, the discussion charts and the page checksums can be saved and
 * restored as bytes.
 */
#include "TextMessageCache.h"

#include "ArgList.h"
#include "ArgReader.h"
#include "EntityIdRange.h"
#include "StorageCacheUtil.h"
#include "StringUtil.h"
#include "TextMessageReadTimestamps.h"
#include "TimeRange.h"
#include "ToStringBuilder.h"
#include "UnreadTextMessagesSummary.h"

#include <QDebug>

#include <limits>

namespace storage_cache_impl {

// Weighs one message for the byte limit of m_textMessageHash: a text of 100 UTF-16 units counts as
// 100 * 2 + 256 = 456.
qint64 TextMessageCache::heldBytesOf(const TextMessage& textMessage)
{
    // The text's UTF-16 form and the node's fixed part, generously: what it costs is what counts.
    return qint64(textMessage.text().size()) * qint64(sizeof(QChar)) + 256;
}

// The loaders copy the raw DAO pointer, so the DAO must outlive this object. The checksum source
// captures this object itself, which therefore must stay at its address.
TextMessageCache::TextMessageCache(TextMessageDao* dao, Storage* storage)
    : m_dao(dao)
    , m_textMessageHash([dao](qint64 textMessageId) { return dao->selectTextMessageByTextMessageId(textMessageId); },
          kTextMessageHashCapacity, &TextMessageCache::heldBytesOf, kTextMessageHashMaxBytes)
    , m_textMessageIdToLastModifiedCache(
          [dao](qint64 roomId) { return dao->selectTextMessageIdToLastModifiedByRoomId(roomId); },
          [dao](qint64 roomId, qint64 belowId, int limit) {
              return dao->selectTextMessageIdToLastModifiedByRoomIdBelow(roomId, belowId, limit);
          })
    , m_unreadTextMessagesSummaryCache(dao, storage)
    // Computed from this cache's own maps, not from the table.
    , m_textMessageSummaryChecksumCache(
          [this](qint64 roomId) { return selectTextMessageIdToLastModifiedByRoomId(roomId); })
    , m_userIdsByRoomIdCache(dao)
    , m_discussionChartCache(dao)
    , m_issueChartCache(dao, storage)
{
}

TextMessageCache::~TextMessageCache() = default;

qint64 TextMessageCache::nextTextMessageId()
{
    return m_dao->nextTextMessageId();
}

// Failures are logged, not returned: a caller sees no difference between a stored message and a
// duplicate id, for which nothing is written and no view is touched.
void TextMessageCache::insertTextMessage(const TextMessage& textMessage)
{
    const qint64 textMessageId = textMessage.textMessageId();
    // Asks the table, not m_textMessageHash, so the decision rests on the row itself.
    if (!m_dao->selectTextMessageByTextMessageId(textMessageId).isNull()) {
        qCritical() << "TextMessage already exists in database.";
        return;
    }
    m_dao->insertTextMessage(textMessage);
    const TextMessage stored = m_dao->selectTextMessageByTextMessageId(textMessageId);
    if (stored.isNull()) {
        qCritical() << "Could not insert TextMessage into database";
        return;
    }
    // The members follow the row as the table holds it.
    onInserted(stored);
}

// Reads the row before and after the write, because the views need both: the old one tells them
// what to take away, the stored one what to add. An unknown id is logged and nothing is written.
void TextMessageCache::updateTextMessage(const TextMessage& textMessage)
{
    const TextMessage old = m_dao->selectTextMessageByTextMessageId(textMessage.textMessageId());
    if (old.isNull()) {
        qCritical() << "TextMessage not found in database.";
        return;
    }
    m_dao->updateTextMessage(textMessage);
    const TextMessage stored = m_dao->selectTextMessageByTextMessageId(textMessage.textMessageId());
    if (stored != textMessage) {
        qCritical() << "Could not update TextMessage in database.";
    }
    // Whatever the table now holds, no member may keep serving the old row.
    if (stored.isNull()) {
        // The row is gone after the update, so the views treat it as deleted.
        onDeleted({ old });
    } else {
        onUpdated(stored, old);
    }
}

// The message must be fetched before the delete, as the views need its room and other fields to
// find what to drop. A held copy will do here, so a message in the hash costs no extra read.
void TextMessageCache::deleteTextMessageByTextMessageId(qint64 textMessageId)
{
    const TextMessage textMessage = selectTextMessageByTextMessageId(textMessageId);
    if (textMessage.isNull()) {
        qCritical() << "TextMessage not found in database.";
        return;
    }
    m_dao->deleteTextMessageByTextMessageId(textMessageId);
    onDeleted({ textMessage });
}

QList<TextMessage> TextMessageCache::deleteTextMessagesByTextMessageIds(const QList<qint64>& textMessageIds)
{
    // The DAO returns the rows it really removed, so the views are corrected for these and not for
    // the ids asked for.
    const QList<TextMessage> deleted = m_dao->deleteTextMessagesByTextMessageIds(textMessageIds);
    onDeleted(deleted);
    // Ids the table did not have came from a chart that lists messages which are not there (a
    // parent that never was, a table written behind the cache): read them again, or a caller
    // that follows the charts would find the same ids for ever.
    if (deleted.size() < FlatSet<qint64>(textMessageIds).size()) {
        // The set in the condition removes repeated ids first. Ids 5, 5, 8 with both rows present
        // give 2 deleted against 2 distinct, and the charts stay; without row 8 it is 1 against 2,
        // and they are emptied.
        m_discussionChartCache.clear();
    }
    return deleted;
}

// Works in a fixed order: collect the user's read records, empty the other views, delete the rows,
// then correct the unread counts. The records can't be collected later, since they are built from
// the rows being deleted.
void TextMessageCache::deleteTextMessagesByUserId(qint64 userId)
{
    // The unread counts follow the rows exactly: emptied, every count would be read from the
    // table again, all of every room's messages for each member.
    QList<UnreadTextMessagesSummaryCache::ReadRecord> records;
    // With no unread counts held there is nothing to correct, so the rows need not be read.
    if (!m_unreadTextMessagesSummaryCache.isEmpty()) {
        const QList<qint64> ids = m_dao->selectTextMessageIdsByUserId(userId).list();
        for (qsizetype from = 0; from < ids.size(); from += kReadRecordsPerStep) {
            // Steps keep the number of full messages in memory small, as only id, room and read
            // timestamps are kept. The last step may be shorter, since mid stops at the end of the
            // list.
            const FlatSet<qint64> step(ids.mid(from, kReadRecordsPerStep));
            // Read past m_textMessageHash on purpose: going through it would push out useful
            // messages for rows that are about to vanish.
            for (const TextMessage& textMessage : m_dao->selectTextMessagesByTextMessageIds(step)) {
                records.append({ textMessage.textMessageId(), textMessage.roomId(),
                    textMessage.properties().textMessageReadTimestamps() });
            }
        }
    }
    // Emptied before the write, so an exception from the delete leaves these views empty and not
    // wrong. The unread counts are still untouched then and match the rows that stayed.
    clearAllButUnread();
    m_dao->deleteTextMessagesByUserId(userId);
    m_unreadTextMessagesSummaryCache.onReadRecordsDeleted(records);
}

void TextMessageCache::deleteTextMessagesByRoomId(qint64 roomId)
{
    // The read records are collected only if the unread cache asks for them; otherwise it gets an
    // empty list and the room id. The range spans all of qint64, so no message is cut off at the
    // upper end.
    const QList<UnreadTextMessagesSummaryCache::ReadRecord> records
        = m_unreadTextMessagesSummaryCache.wantsReadRecordsBeforeDelete(roomId)
        ? readRecords(roomId, EntityIdRange(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()))
        : QList<UnreadTextMessagesSummaryCache::ReadRecord>();
    clearAllButUnread();
    m_dao->deleteTextMessagesByRoomId(roomId);
    m_unreadTextMessagesSummaryCache.onRoomMessagesDeleted(roomId, records);
}

void TextMessageCache::deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range)
{
    // A room the unread cache does not follow has no counts to correct, so its read records are
    // not fetched. When they are, only those inside the range are collected, matching the rows the
    // delete removes.
    const QList<UnreadTextMessagesSummaryCache::ReadRecord> records
        = m_unreadTextMessagesSummaryCache.followsRoom(roomId) ? readRecords(roomId, range)
                                                               : QList<UnreadTextMessagesSummaryCache::ReadRecord>();
    clearAllButUnread();
    m_dao->deleteTextMessagesByRoomIdAndRange(roomId, range);
    m_unreadTextMessagesSummaryCache.onReadRecordsDeleted(records);
}

// Collects the read timestamps of a room's messages within the range, in steps of
// kReadRecordsPerStep rows. Each step starts after the last id of the one before, so the cost does
// not grow with the number of rows already passed.
QList<UnreadTextMessagesSummaryCache::ReadRecord> TextMessageCache::readRecords(
    qint64 roomId, const EntityIdRange& range)
{
    QList<UnreadTextMessagesSummaryCache::ReadRecord> records;
    // The query takes ids after the given one, so the range's first id is lowered by one: a range
    // from 10 to 20 starts after 9. The smallest qint64 is used as it is, because subtracting from
    // it would overflow.
    qint64 afterId = range.firstEntityId() == std::numeric_limits<qint64>::min() ? range.firstEntityId()
                                                                                 : range.firstEntityId() - 1;
    while (true) {
        const QMap<qint64, TextMessageReadTimestamps> rows
            = m_dao->selectTextMessageReadTimestampsByRoomIdAfter(roomId, afterId, kReadRecordsPerStep);
        for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
            // The query knows no upper end. QMap iterates in ascending id order, so the first id
            // beyond the range ends the whole search.
            if (row.key() > range.lastEntityId()) {
                return records;
            }
            records.append({ row.key(), roomId, row.value() });
        }
        // Fewer rows than asked for means the room has no more. If the last rows fill a step
        // exactly, one more query returns none and ends the loop here.
        if (rows.size() < kReadRecordsPerStep) {
            return records;
        }
        // A full step has at least one row, so lastKey has a key to return.
        afterId = rows.lastKey();
    }
}

TextMessage TextMessageCache::selectTextMessageByTextMessageId(qint64 textMessageId)
{
    // On a miss the hash reads the row with the loader from the constructor; callers recognise an
    // unknown id by isNull.
    return m_textMessageHash.value(textMessageId);
}

TextMessage TextMessageCache::selectLastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    // Not held in any view, so the answer comes from the table and needs no upkeep on writes. The
    // other methods that only forward to m_dao work the same way.
    return m_dao->selectLastTextMessageByUserIdAndRoomId(userId, roomId);
}

TextMessage TextMessageCache::selectLastTopLevelTextMessageByRoomId(qint64 roomId)
{
    return m_dao->selectLastTopLevelTextMessageByRoomId(roomId);
}

TextMessageSet TextMessageCache::selectLastTopLevelTextMessagesByRoomIds(const FlatSet<qint64>& roomIds)
{
    return m_dao->selectLastTopLevelTextMessagesByRoomIds(roomIds);
}

TextMessageSet TextMessageCache::selectTextMessagesByRoomIdsAndTextMessageType(
    const FlatSet<qint64>& roomIds, const TextMessageType& textMessageType)
{
    return m_dao->selectTextMessagesByRoomIdsAndTextMessageType(roomIds, textMessageType);
}

IssueChart TextMessageCache::selectIssueSummaries(const IssueChartQuery& query)
{
    return m_issueChartCache.issueChart(query);
}

FlatSet<qint64> TextMessageCache::selectAllTextMessageIds()
{
    return m_dao->selectAllTextMessageIds();
}

FlatSet<qint64> TextMessageCache::selectTextMessageIdsByUserId(qint64 userId)
{
    return m_dao->selectTextMessageIdsByUserId(userId);
}

FlatSet<qint64> TextMessageCache::selectFirstTextMessageIdsByUserId(qint64 userId, int maxCount)
{
    return m_dao->selectFirstTextMessageIdsByUserId(userId, maxCount);
}

FlatSet<qint64> TextMessageCache::selectTextMessageIdsByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    return m_dao->selectTextMessageIdsByUserIdAndRoomId(userId, roomId);
}

TextMessageSet TextMessageCache::selectTextMessagesByTextMessageIds(const FlatSet<qint64>& textMessageIds)
{
    // Shares the hash with the single lookup, so messages fetched either way serve both.
    return m_textMessageHash.valuesByIds(textMessageIds.list());
}

EntityIdToLastModifiedMap TextMessageCache::selectTextMessageIdToLastModifiedByRoomId(qint64 roomId)
{
    // Also the source of the page checksums: asking for a checksum that is not held goes through
    // here and uses the room's map.
    return m_textMessageIdToLastModifiedCache.copy(roomId);
}

EntityIdToLastModifiedMap TextMessageCache::selectTextMessageIdToLastModifiedByRoomIdAndRange(
    qint64 roomId, const EntityIdRange& range)
{
    return m_textMessageIdToLastModifiedCache.subMap(roomId, range);
}

EntityIdToLastModifiedMap TextMessageCache::selectTextMessageIdToLastModifiedByRoomIdBelow(
    qint64 roomId, qint64 belowTextMessageId, int limit)
{
    // Read from the table even if the room's map is held. The map's step loader uses the same
    // query.
    return m_dao->selectTextMessageIdToLastModifiedByRoomIdBelow(roomId, belowTextMessageId, limit);
}

bool TextMessageCache::loadTextMessageIdToLastModifiedByRoomId(qint64 roomId, int maxRows)
{
    // Lets a caller spread the loading of a large room over several calls of at most maxRows rows,
    // where a direct request for the map would have to load it in one go.
    return m_textMessageIdToLastModifiedCache.loadStep(roomId, maxRows);
}

QByteArray TextMessageCache::selectTextMessagePagesChecksum(qint64 roomId, int pageSize)
{
    // Not forwarded to the DAO: the checksum comes from the held one or from the room's id map, so
    // both must follow every write.
    return m_textMessageSummaryChecksumCache.summaryChecksum(roomId, pageSize);
}

TextMessageSet TextMessageCache::selectLatestTextMessagesInRoom(qint64 roomId, qint64 afterTextMessageId, int limit)
{
    return m_dao->selectLatestTextMessagesInRoom(roomId, afterTextMessageId, limit);
}

TextMessageSet TextMessageCache::selectTextMessagesBefore(
    qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit)
{
    return m_dao->selectTextMessagesBefore(roomId, parentTextMessageId, textMessageId, limit);
}

TextMessageSet TextMessageCache::selectTextMessagesAfter(
    qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit)
{
    return m_dao->selectTextMessagesAfter(roomId, parentTextMessageId, textMessageId, limit);
}

QList<TextMessageRowBytes> TextMessageCache::selectTextMessageRowBytes(const TextMessageWindow& window)
{
    return m_dao->selectTextMessageRowBytes(window);
}

QList<TextMessageRowBytes> TextMessageCache::selectTextMessageRowBytesByTextMessageIds(
    const FlatSet<qint64>& textMessageIds)
{
    return m_dao->selectTextMessageRowBytesByTextMessageIds(textMessageIds);
}

UnreadTextMessagesSummary TextMessageCache::selectUnreadTextMessagesSummary(qint64 userId)
{
    return m_unreadTextMessagesSummaryCache.unreadTextMessagesSummary(userId);
}

QList<UnreadTextMessagesSummary> TextMessageCache::selectUnreadTextMessagesSummaries(const QList<qint64>& userIds)
{
    return m_unreadTextMessagesSummaryCache.unreadTextMessagesSummaries(userIds);
}

QMap<qint64, TextMessageReadTimestamps> TextMessageCache::selectTextMessageReadTimestampsByRoomIdAfter(
    qint64 roomId, qint64 afterTextMessageId, int limit)
{
    return m_dao->selectTextMessageReadTimestampsByRoomIdAfter(roomId, afterTextMessageId, limit);
}

QList<qint64> TextMessageCache::beginUnreadTextMessagesSummary(qint64 userId)
{
    return m_unreadTextMessagesSummaryCache.beginSummary(userId);
}

bool TextMessageCache::loadUnreadTextMessagesByRoomId(qint64 roomId, int maxRows)
{
    return m_unreadTextMessagesSummaryCache.loadRoomStep(roomId, maxRows);
}

bool TextMessageCache::probeUnreadTextMessagesCount(qint64 userId, qint64 roomId, int* count, qint64* mark)
{
    return m_unreadTextMessagesSummaryCache.probeCount(userId, roomId, count, mark);
}

bool TextMessageCache::unreadTextMessagesCountAtMark(qint64 userId, qint64 roomId, qint64 mark, int* count)
{
    return m_unreadTextMessagesSummaryCache.countAtMark(userId, roomId, mark, count);
}

void TextMessageCache::setTextMessagesReadTimestamp(
    const FlatSet<qint64>& textMessageIds, qint64 readerUserId, qint64 utcMillis)
{
    // The counts lose the messages the reader had not read: only the rows as they were tell.
    const bool wantsBefore = m_unreadTextMessagesSummaryCache.wantsMessagesBeforeRead(readerUserId);
    const TextMessageSet before
        = wantsBefore ? m_dao->selectTextMessagesByTextMessageIds(textMessageIds) : TextMessageSet();
    // Neither the id-to-last-modified maps nor the page checksums are told of a read mark. This
    // holds only as long as marking a message read leaves its last modified value alone; the same
    // goes for setAllTextMessagesInRoomRead.
    m_dao->setTextMessagesReadTimestamp(textMessageIds, readerUserId, utcMillis);
    // Only the marked rows changed; in a busy room every reader marks all the time, and
    // emptying the whole hash for each mark would leave it nearly always cold.
    for (const qint64 textMessageId : textMessageIds) {
        m_textMessageHash.remove(textMessageId);
    }
    m_unreadTextMessagesSummaryCache.onTextMessagesRead(readerUserId, before);
}

FlatSet<qint64> TextMessageCache::setAllTextMessagesInRoomRead(qint64 roomId, qint64 readerUserId, qint64 utcMillis)
{
    // The DAO returns exactly the messages it marked, so no earlier rows are needed. If 3 of 200
    // messages were unread, three entries leave the hash and the unread cache is told 3.
    const FlatSet<qint64> marked = m_dao->setAllTextMessagesInRoomRead(roomId, readerUserId, utcMillis);
    for (const qint64 textMessageId : marked) {
        m_textMessageHash.remove(textMessageId);
    }
    m_unreadTextMessagesSummaryCache.onAllTextMessagesInRoomRead(readerUserId, roomId, marked.size());
    return marked;
}

FlatSet<qint64> TextMessageCache::selectDistinctUserIdsByRoomId(qint64 roomId)
{
    return m_userIdsByRoomIdCache.userIdsByRoomId(roomId);
}

QMap<qint64, qint64> TextMessageCache::selectTextMessageUserIdsByRoomIdBelow(
    qint64 roomId, qint64 belowTextMessageId, int limit)
{
    return m_dao->selectTextMessageUserIdsByRoomIdBelow(roomId, belowTextMessageId, limit);
}

bool TextMessageCache::loadDistinctUserIdsByRoomId(qint64 roomId, int maxRows)
{
    return m_userIdsByRoomIdCache.loadStep(roomId, maxRows);
}

DiscussionChart TextMessageCache::selectDiscussionChartByRoomId(qint64 roomId)
{
    return m_discussionChartCache.discussionChartByRoomId(roomId);
}

qint64 TextMessageCache::selectTextMessageCount()
{
    return m_dao->selectTextMessageCount();
}

EntityIdRange TextMessageCache::selectTopLevelTextMessageIdRangeByTimeRange(qint64 roomId, const TimeRange& timeRange)
{
    return m_dao->selectTopLevelTextMessageIdRangeByTimeRange(roomId, timeRange);
}

void TextMessageCache::onMembershipChanged(qint64 userId, qint64 roomId, bool isMember)
{
    // Joining or leaving a room changes whose unread messages count, not the messages, so no other
    // view is told. StorageCacheImpl calls this through the relation cache's listener.
    m_unreadTextMessagesSummaryCache.onMembershipChanged(userId, roomId, isMember);
}

// Tells the views of a row that is already in the table. A view added to this class must be
// entered here, in onUpdated, in onDeleted and in clearAllButUnread, or it goes on serving old
// data.
void TextMessageCache::onInserted(const TextMessage& textMessage)
{
    m_textMessageHash.invalidate(textMessage);
    m_unreadTextMessagesSummaryCache.onTextMessageInserted(textMessage);
    m_textMessageIdToLastModifiedCache.onInserted(textMessage);
    // Only drops the room's checksums. The next request computes them from the id map, which has
    // taken in the message by then.
    m_textMessageSummaryChecksumCache.onInsertedOrDeleted(textMessage);
    m_userIdsByRoomIdCache.onTextMessageInserted(textMessage);
    m_discussionChartCache.onTextMessageInserted(textMessage);
    m_issueChartCache.onTextMessageInsertedOrDeleted(textMessage);
}

// Both rows are passed on because an update can change what a view files the message under. If it
// moves from room 3 to room 5, the checksums of both rooms have to go.
void TextMessageCache::onUpdated(const TextMessage& textMessage, const TextMessage& oldTextMessage)
{
    m_textMessageHash.invalidate(textMessage, oldTextMessage);
    m_unreadTextMessagesSummaryCache.onTextMessageUpdated(textMessage, oldTextMessage);
    m_textMessageIdToLastModifiedCache.onUpdated(textMessage, oldTextMessage);
    m_textMessageSummaryChecksumCache.onUpdated(textMessage, oldTextMessage);
    m_userIdsByRoomIdCache.onTextMessageUpdated(textMessage, oldTextMessage);
    m_discussionChartCache.onTextMessageUpdated(textMessage, oldTextMessage);
    m_issueChartCache.onTextMessageUpdated(textMessage, oldTextMessage);
}

void TextMessageCache::onDeleted(const QList<TextMessage>& textMessages)
{
    for (const TextMessage& textMessage : textMessages) {
        m_textMessageHash.invalidate(textMessage);
        m_textMessageIdToLastModifiedCache.onDeleted(textMessage);
        m_textMessageSummaryChecksumCache.onInsertedOrDeleted(textMessage);
        m_userIdsByRoomIdCache.onTextMessageDeleted(textMessage);
        m_discussionChartCache.onTextMessageDeleted(textMessage);
        m_issueChartCache.onTextMessageInsertedOrDeleted(textMessage);
    }
    // Gets the whole list in one call after the loop, where the other views take the messages one
    // by one. An empty list leaves those others untouched.
    m_unreadTextMessagesSummaryCache.onTextMessagesDeleted(textMessages);
}

// Used when the held data can no longer be trusted to match the table, as after an undone group of
// writes or before a restore; here the unread counts go too.
void TextMessageCache::clear()
{
    clearAllButUnread();
    m_unreadTextMessagesSummaryCache.clear();
}

// For deletes that don't say which rows they removed. The views lose their content for all rooms,
// not only the affected one, and fill again on request. The unread counts stay, and the caller
// must correct them itself.
void TextMessageCache::clearAllButUnread()
{
    m_textMessageHash.clear();
    m_textMessageIdToLastModifiedCache.clear();
    m_textMessageSummaryChecksumCache.clear();
    m_userIdsByRoomIdCache.clear();
    m_discussionChartCache.clear();
    m_issueChartCache.clear();
}

// Saves three of the views; the messages, id maps, user ids and issue charts start empty after a
// restore. The order is part of the snapshot format and must match fromByteArray.
QByteArray TextMessageCache::toByteArray() const
{
    ArgList args;
    args.appendByteArray(m_unreadTextMessagesSummaryCache.toByteArray());
    args.appendByteArray(m_discussionChartCache.toByteArray());
    args.appendByteArray(StorageCacheUtil::toByteArray(m_textMessageSummaryChecksumCache.hash()));
    return args.toByteArray();
}

// Restores the views in the order toByteArray wrote them and stops at the first that refuses its
// bytes. Those before it keep what they were given, so a caller that gets false must clear this
// cache, as StorageCacheImpl::fromByteArray does.
bool TextMessageCache::fromByteArray(const QByteArray& bytes)
{
    ArgReader reader(bytes);
    if (!m_unreadTextMessagesSummaryCache.fromByteArray(reader.readByteArray())) {
        return false;
    }
    if (!m_discussionChartCache.fromByteArray(reader.readByteArray())) {
        return false;
    }
    // Fills the checksum cache's own hash, so a restored checksum is served without loading the
    // room's id map. On bad bytes that hash stays as it was.
    if (!StorageCacheUtil::fromByteArray(reader.readByteArray(), m_textMessageSummaryChecksumCache.mutableHash())) {
        return false;
    }
    // Checked last, because a missing field can pass as an empty list in the decoders above; only
    // the reader knows that the bytes ended too early.
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    return true;
}

QString TextMessageCache::toString() const
{
    // The sizes count different things: the checksum figure, for one, is the number of rooms, so a
    // room held with three page sizes adds 1 and not 3.
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(TextMessageCache))
        .add(QStringLiteral("m_textMessageHash.size()"), QString::number(m_textMessageHash.size()))
        .add(QStringLiteral("m_textMessageIdToLastModifiedCache.size()"),
            QString::number(m_textMessageIdToLastModifiedCache.size()))
        .add(QStringLiteral("m_unreadTextMessagesSummaryCache.size()"),
            QString::number(m_unreadTextMessagesSummaryCache.size()))
        .add(QStringLiteral("m_textMessageSummaryChecksumCache.size()"),
            QString::number(m_textMessageSummaryChecksumCache.size()))
        .add(QStringLiteral("m_userIdsByRoomIdCache.size()"), QString::number(m_userIdsByRoomIdCache.size()))
        .add(QStringLiteral("m_discussionChartCache.size()"), QString::number(m_discussionChartCache.size()))
        .add(QStringLiteral("m_issueChartCache.size()"), QString::number(m_issueChartCache.size()))
        .toString();
}

} // namespace storage_cache_impl
