/*
 * Stores chat messages in one SQLite table and answers the questions asked about them: single
 * messages, windows of a thread, ids with modification times, read marks, issues and discussions.
 * Fixed SQL goes through the statement cache, whose writes open the turn's transaction; SQL that
 * contains an id list is built per call and runs directly on the database. Small shared readers
 * turn the rows into messages, id sets or sizes, and rely on the column and row order of the SQL.
 * Read marks live inside the PROPERTIES blob, so finding unread messages means decoding that blob
 * row by row.
 */
#include "TextMessageDaoImpl.h"

#include "DaoContext.h"
#include "DiscussionChart.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "EntityPageList.h"
#include "IdCounter.h"
#include "IssueChart.h"
#include "IssueChartQuery.h"
#include "JoinIdsWithCommas.h"
#include "SQLiteStatementWrapper.h"
#include "TextMessage.h"
#include "TextMessageReadTimestamps.h"
#include "TextMessageSet.h"
#include "TimeRange.h"
#include "UnreadTextMessagesSummary.h"

#include <QSet>

namespace storage_impl {

// Each text is its own array: the statement cache knows a text by its address.
namespace text_message_dao_sql {
// fromRow reads these columns by position. PARENT_TEXT_MESSAGE_ID has no foreign key, since a
// top-level message stores 0 there, which is no message. The USER_ID and ROOM_ID keys make SQLite
// reject a message whose user or room is not stored.
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS TEXT_MESSAGE (TEXT_MESSAGE_ID INTEGER PRIMARY KEY, USER_ID INTEGER NOT NULL, ROOM_ID "
      "INTEGER NOT NULL, PARENT_TEXT_MESSAGE_ID INTEGER NOT NULL, TEXT_MESSAGE_TYPE INTEGER NOT NULL, TEXT_MARKUP_TYPE "
      "INTEGER NOT NULL, TEXT_MESSAGE_TEXT TEXT, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, "
      "LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), FOREIGN KEY "
      "(ROOM_ID) REFERENCES ROOM (ROOM_ID))";
// A plain INSERT: an id that is already stored is an error here, whereas rooms are replaced.
constexpr char kInsert[]
    = "INSERT INTO TEXT_MESSAGE (TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, TEXT_MESSAGE_TYPE, "
      "TEXT_MARKUP_TYPE, TEXT_MESSAGE_TEXT, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?)";
// The nine columns stand in the same order as in the INSERT, so that both share
// bindColumnsAfterKey; only the place of the id differs.
constexpr char kUpdate[]
    = "UPDATE TEXT_MESSAGE SET USER_ID = ?, ROOM_ID = ?, PARENT_TEXT_MESSAGE_ID = ?, TEXT_MESSAGE_TYPE = ?, "
      "TEXT_MARKUP_TYPE = ?, TEXT_MESSAGE_TEXT = ?, PROPERTIES = ?, CREATED_UTC_MILLIS = ?, LAST_MODIFIED_UTC_MILLIS = "
      "? WHERE TEXT_MESSAGE_ID = ?";
constexpr char kDeleteById[] = "DELETE FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = ?";
constexpr char kDeleteByUserId[] = "DELETE FROM TEXT_MESSAGE WHERE USER_ID = ?";
constexpr char kDeleteByRoomId[] = "DELETE FROM TEXT_MESSAGE WHERE ROOM_ID = ?";
constexpr char kDeleteByRoomIdAndRange[]
    = "DELETE FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND TEXT_MESSAGE_ID >= ? AND TEXT_MESSAGE_ID <= ?";
constexpr char kSelectById[] = "SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = ?";
// For a user without messages in the room MAX gives NULL, which equals no id, so no row comes
// back.
constexpr char kSelectLastByUserIdAndRoomId[]
    = "SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = (SELECT MAX(TEXT_MESSAGE_ID) FROM TEXT_MESSAGE WHERE "
      "USER_ID = ? AND ROOM_ID = ?)";
constexpr char kSelectLastTopLevelByRoomId[] = "SELECT * FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND "
                                               "PARENT_TEXT_MESSAGE_ID < 1 ORDER BY TEXT_MESSAGE_ID DESC LIMIT 1";
constexpr char kSelectAllIds[] = "SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE ORDER BY TEXT_MESSAGE_ID ASC";
constexpr char kSelectIdsByUserId[]
    = "SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE USER_ID = ? ORDER BY TEXT_MESSAGE_ID ASC";
constexpr char kSelectFirstIdsByUserId[]
    = "SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE USER_ID = ? ORDER BY TEXT_MESSAGE_ID ASC LIMIT ?";
constexpr char kSelectIdsByUserIdAndRoomId[]
    = "SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE USER_ID = ? AND ROOM_ID = ? ORDER BY TEXT_MESSAGE_ID ASC";
constexpr char kSelectDistinctUserIdsByRoomId[]
    = "SELECT DISTINCT USER_ID FROM TEXT_MESSAGE WHERE ROOM_ID = ? ORDER BY USER_ID ASC";
constexpr char kSelectUserIdsByRoomIdBelow[]
    = "SELECT TEXT_MESSAGE_ID, USER_ID FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND TEXT_MESSAGE_ID < ? ORDER BY "
      "TEXT_MESSAGE_ID DESC LIMIT ?";
constexpr char kSelectCount[] = "SELECT COUNT (*) FROM TEXT_MESSAGE";
constexpr char kSelectIdToLastModifiedByRoomId[]
    = "SELECT TEXT_MESSAGE_ID, LAST_MODIFIED_UTC_MILLIS FROM TEXT_MESSAGE WHERE ROOM_ID = ? ORDER BY TEXT_MESSAGE_ID "
      "DESC";
// Both ends of the range belong to it.
constexpr char kSelectIdToLastModifiedByRoomIdAndRange[]
    = "SELECT TEXT_MESSAGE_ID, LAST_MODIFIED_UTC_MILLIS FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND ? <= TEXT_MESSAGE_ID "
      "AND TEXT_MESSAGE_ID <= ? ORDER BY TEXT_MESSAGE_ID ASC";
constexpr char kSelectIdToLastModifiedByRoomIdBelow[]
    = "SELECT TEXT_MESSAGE_ID, LAST_MODIFIED_UTC_MILLIS FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND TEXT_MESSAGE_ID < ? "
      "ORDER BY TEXT_MESSAGE_ID DESC LIMIT ?";
constexpr char kSelectLatestInRoom[]
    = "SELECT * FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND TEXT_MESSAGE_ID > ? ORDER BY TEXT_MESSAGE_ID DESC LIMIT ?";
// This text and the next take the message id first, then room, parent and limit. The row-size
// texts for the same windows keep that order too.
constexpr char kSelectBefore[] = "SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID < ? AND ROOM_ID = ? AND "
                                 "PARENT_TEXT_MESSAGE_ID = ? ORDER BY TEXT_MESSAGE_ID DESC LIMIT ?";
constexpr char kSelectAfter[] = "SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID > ? AND ROOM_ID = ? AND "
                                "PARENT_TEXT_MESSAGE_ID = ? ORDER BY TEXT_MESSAGE_ID ASC LIMIT ?";
// length() of a blob is read from its row header: the text itself stays on disk.
#define PELGAR_TEXT_MESSAGE_ROW_BYTES                                                                                  \
    "SELECT TEXT_MESSAGE_ID, IFNULL(LENGTH(TEXT_MESSAGE_TEXT), 0) + IFNULL(LENGTH(PROPERTIES), 0) FROM TEXT_MESSAGE "
// The condition, order and limit repeat those of kSelectLatestInRoom, so that the sizes describe
// the very rows which that query would return. The two texts must change together, and so must the
// before and after pairs.
constexpr char kSelectLatestRowBytesInRoom[]
    = PELGAR_TEXT_MESSAGE_ROW_BYTES "WHERE ROOM_ID = ? AND TEXT_MESSAGE_ID > ? ORDER BY TEXT_MESSAGE_ID DESC LIMIT ?";
constexpr char kSelectRowBytesBefore[] = PELGAR_TEXT_MESSAGE_ROW_BYTES
    "WHERE TEXT_MESSAGE_ID < ? AND ROOM_ID = ? AND PARENT_TEXT_MESSAGE_ID = ? ORDER BY TEXT_MESSAGE_ID DESC LIMIT ?";
constexpr char kSelectRowBytesAfter[] = PELGAR_TEXT_MESSAGE_ROW_BYTES
    "WHERE TEXT_MESSAGE_ID > ? AND ROOM_ID = ? AND PARENT_TEXT_MESSAGE_ID = ? ORDER BY TEXT_MESSAGE_ID ASC LIMIT ?";
// Not a complete statement: the caller appends the ids and the closing bracket, so it cannot go
// through the statement cache.
constexpr char kSelectRowBytesByIdsHead[] = PELGAR_TEXT_MESSAGE_ROW_BYTES "WHERE TEXT_MESSAGE_ID IN (";
#undef PELGAR_TEXT_MESSAGE_ROW_BYTES
// Membership decides which rooms count, so messages in a room that the user has left are not
// candidates.
constexpr char kSelectUnreadCandidatesByUserId[]
    = "SELECT TEXT_MESSAGE_ID, ROOM_ID, PROPERTIES FROM TEXT_MESSAGE WHERE ROOM_ID IN (SELECT ROOM_ID FROM "
      "USER_TO_ROOM_RELATION WHERE USER_ID = ?) ORDER BY TEXT_MESSAGE_ID ASC";
constexpr char kSelectRoomIdsByUserId[] = "SELECT ROOM_ID FROM USER_TO_ROOM_RELATION WHERE USER_ID = ?";
constexpr char kSelectPropertiesById[] = "SELECT PROPERTIES FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = ?";
constexpr char kUpdatePropertiesById[] = "UPDATE TEXT_MESSAGE SET PROPERTIES = ? WHERE TEXT_MESSAGE_ID = ?";
constexpr char kSelectIdAndPropertiesByRoomId[]
    = "SELECT TEXT_MESSAGE_ID, PROPERTIES FROM TEXT_MESSAGE WHERE ROOM_ID = ? ORDER BY TEXT_MESSAGE_ID ASC";
constexpr char kSelectIdAndPropertiesByRoomIdAfter[]
    = "SELECT TEXT_MESSAGE_ID, PROPERTIES FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND TEXT_MESSAGE_ID > ? ORDER BY "
      "TEXT_MESSAGE_ID ASC LIMIT ?";
constexpr char kSelectDiscussionRowsByRoomId[]
    = "SELECT TEXT_MESSAGE_ID, PARENT_TEXT_MESSAGE_ID, CREATED_UTC_MILLIS FROM TEXT_MESSAGE WHERE ROOM_ID = ? ORDER BY "
      "TEXT_MESSAGE_ID ASC";
constexpr char kSelectTopLevelIdsCreatedFrom[]
    = "SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND PARENT_TEXT_MESSAGE_ID = 0 AND "
      "CREATED_UTC_MILLIS >= ? ORDER BY TEXT_MESSAGE_ID ASC";
constexpr char kSelectTopLevelIdsCreatedBefore[]
    = "SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND PARENT_TEXT_MESSAGE_ID = 0 AND "
      "CREATED_UTC_MILLIS < ? ORDER BY TEXT_MESSAGE_ID DESC";
} // namespace text_message_dao_sql

TextMessageDaoImpl::TextMessageDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->execute(QString::fromLatin1(text_message_dao_sql::kCreateTable));
    // SQLite index entries end with the row id, which is TEXT_MESSAGE_ID here. A room's messages
    // therefore come out of a ROOM_ID index already sorted by id, and a LIMIT can stop early
    // without a sort.
    m_context->createIndexes(QStringLiteral("TEXT_MESSAGE"), { QStringLiteral("USER_ID"), QStringLiteral("ROOM_ID") });
}

qint64 TextMessageDaoImpl::nextTextMessageId()
{
    return m_context->idCounter()->nextId(EntityType::TextMessage);
}

void TextMessageDaoImpl::insertTextMessage(const TextMessage& textMessage)
{
    SQLiteStatementWrapper insert(m_context->prepare(text_message_dao_sql::kInsert));
    insert.bindInt64(textMessage.textMessageId());
    bindColumnsAfterKey(&insert, textMessage);
    insert.exec();
}

// The id is bound last because it stands in the WHERE clause. If no row has that id, nothing
// changes and no error is raised.
void TextMessageDaoImpl::updateTextMessage(const TextMessage& textMessage)
{
    SQLiteStatementWrapper update(m_context->prepare(text_message_dao_sql::kUpdate));
    bindColumnsAfterKey(&update, textMessage);
    update.bindInt64(textMessage.textMessageId());
    update.exec();
}

// Replies to the message stay stored and keep its id as their parent.
void TextMessageDaoImpl::deleteTextMessageByTextMessageId(qint64 textMessageId)
{
    SQLiteStatementWrapper remove(m_context->prepare(text_message_dao_sql::kDeleteById));
    remove.bindInt64(textMessageId);
    remove.exec();
}

// Returns the messages that were really deleted, in the order of the request and each one once.
// For the ids 5, 3, 5, 9 with 9 not stored, the result is 5, 3.
QList<TextMessage> TextMessageDaoImpl::deleteTextMessagesByTextMessageIds(const QList<qint64>& textMessageIds)
{
    if (textMessageIds.isEmpty()) {
        return {};
    }
    const FlatSet<qint64> ids(textMessageIds);
    // Read in full before the delete, since the rows are gone when the result is put together.
    const TextMessageSet stored = selectTextMessagesByTextMessageIds(ids);
    if (stored.isEmpty()) {
        return {};
    }
    // Row by row through the cached statement, which opens the turn's transaction (a statement
    // made of the id list would not).
    for (const TextMessage& textMessage : stored) {
        deleteTextMessageByTextMessageId(textMessage.textMessageId());
    }
    QList<TextMessage> deleted;
    deleted.reserve(stored.size());
    QSet<qint64> told;
    for (const qint64 textMessageId : textMessageIds) {
        const TextMessage textMessage = stored.value(textMessageId);
        // A null message means that the id was not stored; the set of ids already told drops
        // repeats in the request.
        if (!textMessage.isNull() && !told.contains(textMessageId)) {
            told.insert(textMessageId);
            deleted.append(textMessage);
        }
    }
    return deleted;
}

// Has to run before the user's own row is deleted, because that row is protected by the foreign
// key of these messages.
void TextMessageDaoImpl::deleteTextMessagesByUserId(qint64 userId)
{
    SQLiteStatementWrapper remove(m_context->prepare(text_message_dao_sql::kDeleteByUserId));
    remove.bindInt64(userId);
    remove.exec();
}

void TextMessageDaoImpl::deleteTextMessagesByRoomId(qint64 roomId)
{
    SQLiteStatementWrapper remove(m_context->prepare(text_message_dao_sql::kDeleteByRoomId));
    remove.bindInt64(roomId);
    remove.exec();
}

// Both ends are included. There is no condition on the parent, so replies whose ids fall into the
// range are deleted along with top-level messages.
void TextMessageDaoImpl::deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range)
{
    SQLiteStatementWrapper remove(m_context->prepare(text_message_dao_sql::kDeleteByRoomIdAndRange));
    remove.bindInt64(roomId);
    remove.bindInt64(range.firstEntityId());
    remove.bindInt64(range.lastEntityId());
    remove.exec();
}

TextMessage TextMessageDaoImpl::selectTextMessageByTextMessageId(qint64 textMessageId)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectById));
    query.bindInt64(textMessageId);
    return selectFirstTextMessage(&query);
}

TextMessage TextMessageDaoImpl::selectLastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectLastByUserIdAndRoomId));
    query.bindInt64(userId);
    query.bindInt64(roomId);
    return selectFirstTextMessage(&query);
}

TextMessage TextMessageDaoImpl::selectLastTopLevelTextMessageByRoomId(qint64 roomId)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectLastTopLevelByRoomId));
    query.bindInt64(roomId);
    return selectFirstTextMessage(&query);
}

// One message per room, returned in ascending id order rather than in the order of the rooms. A
// room without a top-level message makes the inner SELECT give NULL, which IN never matches, so
// that room is simply absent. An id without a ROOM row is absent too.
TextMessageSet TextMessageDaoImpl::selectLastTopLevelTextMessagesByRoomIds(const FlatSet<qint64>& roomIds)
{
    if (roomIds.isEmpty()) {
        return TextMessageSet();
    }
    // Each room's row is found through the room index as the single-room text finds it; one
    // statement instead of one per room spares a lock and a journal check per room.
    const QString sql = QStringLiteral("SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID IN (SELECT (SELECT "
                                       "TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE ROOM_ID = ROOM.ROOM_ID AND "
                                       "PARENT_TEXT_MESSAGE_ID < 1 ORDER BY TEXT_MESSAGE_ID DESC LIMIT 1) FROM ROOM "
                                       "WHERE ROOM_ID IN (")
        + joinIdsWithCommas(roomIds.list()) + QStringLiteral(")) ORDER BY TEXT_MESSAGE_ID ASC");
    // The text differs with each id list and lives only in this call, so it bypasses the cache,
    // which knows texts by address. As a pure read it needs no transaction.
    SQLiteStatementWrapper query(sql, m_context->database());
    return selectTextMessageSet(&query);
}

// An empty room set finds nothing: SQLite accepts IN () and treats it as false.
TextMessageSet TextMessageDaoImpl::selectTextMessagesByRoomIdsAndTextMessageType(
    const FlatSet<qint64>& roomIds, const TextMessageType& textMessageType)
{
    const QString sql = QStringLiteral("SELECT * FROM TEXT_MESSAGE WHERE ROOM_ID IN (")
        + joinIdsWithCommas(roomIds.list()) + QStringLiteral(") AND TEXT_MESSAGE_TYPE = ")
        + QString::number(int(textMessageType.value())) + QStringLiteral(" ORDER BY TEXT_MESSAGE_ID ASC");
    SQLiteStatementWrapper query(sql, m_context->database());
    return selectTextMessageSet(&query);
}

// SQL narrows the rows by type and room; the remaining criteria need the decoded properties and
// are checked by the query object for each row. The rooms, authors and assignees in the chart come
// from accepted issues only, so they show what the result holds and not what was asked for.
IssueChart TextMessageDaoImpl::selectIssueSummaries(const IssueChartQuery& issueChartQuery)
{
    QString sql = QStringLiteral("SELECT TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PROPERTIES FROM TEXT_MESSAGE ")
        + QStringLiteral("WHERE TEXT_MESSAGE_TYPE = ") + QString::number(int(TextMessageType::Issue));
    // An empty room list here means every room, unlike in the query by room and type, where it
    // matches nothing.
    if (!issueChartQuery.roomIds().isEmpty()) {
        sql += QStringLiteral(" AND ROOM_ID IN (") + joinIdsWithCommas(issueChartQuery.roomIds().list())
            + QStringLiteral(") ");
    }
    sql += QStringLiteral(" ORDER BY TEXT_MESSAGE_ID ASC");

    QHash<IssueStatus, FlatSet<qint64>> issueIdsByIssueStatus;
    FlatSet<qint64> roomIds;
    FlatSet<qint64> userIds;
    FlatSet<qint64> issueAssignees;
    SQLiteStatementWrapper query(sql, m_context->database());
    while (query.nextRow()) {
        const qint64 textMessageId = query.nextInt64();
        const qint64 userId = query.nextInt64();
        const qint64 roomId = query.nextInt64();
        const TextMessageProperties properties = TextMessageProperties::fromByteArray(query.nextBlob());
        if (!issueChartQuery.accepts(userId, roomId, properties)) {
            continue;
        }
        // The first issue with a given status creates its entry, so a status without accepted
        // issues has no key.
        issueIdsByIssueStatus[properties.issueStatus()].insert(textMessageId);
        roomIds.insert(roomId);
        userIds.insert(userId);
        for (const qint64 assignee : properties.issueAssignees()) {
            issueAssignees.insert(assignee);
        }
    }
    return IssueChart(issueIdsByIssueStatus, roomIds, userIds, issueAssignees);
}

FlatSet<qint64> TextMessageDaoImpl::selectAllTextMessageIds()
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectAllIds));
    return selectIdSet(&query);
}

FlatSet<qint64> TextMessageDaoImpl::selectTextMessageIdsByUserId(qint64 userId)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectIdsByUserId));
    query.bindInt64(userId);
    return selectIdSet(&query);
}

// Gives the lowest ids first. In SQLite a negative LIMIT means no limit, so a negative maxCount
// would return all ids of the user.
FlatSet<qint64> TextMessageDaoImpl::selectFirstTextMessageIdsByUserId(qint64 userId, int maxCount)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectFirstIdsByUserId));
    query.bindInt64(userId);
    query.bindInt64(maxCount);
    return selectIdSet(&query);
}

FlatSet<qint64> TextMessageDaoImpl::selectTextMessageIdsByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectIdsByUserIdAndRoomId));
    query.bindInt64(userId);
    query.bindInt64(roomId);
    return selectIdSet(&query);
}

// Ids that are not stored are left out without an error, so the result can be smaller than the
// request. It is ordered by id.
TextMessageSet TextMessageDaoImpl::selectTextMessagesByTextMessageIds(const FlatSet<qint64>& textMessageIds)
{
    const QString sql = QStringLiteral("SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID IN (")
        + joinIdsWithCommas(textMessageIds.list()) + QStringLiteral(") ORDER BY TEXT_MESSAGE_ID ASC");
    SQLiteStatementWrapper query(sql, m_context->database());
    return selectTextMessageSet(&query);
}

EntityIdToLastModifiedMap TextMessageDaoImpl::selectTextMessageIdToLastModifiedByRoomId(qint64 roomId)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectIdToLastModifiedByRoomId));
    query.bindInt64(roomId);
    EntityIdToLastModifiedMap map;
    while (query.nextRow()) {
        // Newest first: every id goes before all the others, so the hint makes each insert cheap.
        const qint64 textMessageId = query.nextInt64();
        map.insert(map.constBegin(), textMessageId, query.nextInt64());
    }
    return map;
}

EntityIdToLastModifiedMap TextMessageDaoImpl::selectTextMessageIdToLastModifiedByRoomIdAndRange(
    qint64 roomId, const EntityIdRange& range)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectIdToLastModifiedByRoomIdAndRange));
    query.bindInt64(roomId);
    query.bindInt64(range.firstEntityId());
    query.bindInt64(range.lastEntityId());
    EntityIdToLastModifiedMap map;
    while (query.nextRow()) {
        const qint64 textMessageId = query.nextInt64();
        // Rows arrive in ascending id order here, so the hint is the end of the map. The id sits
        // in a local because C++ does not fix which argument is evaluated first, while the columns
        // must be read in order.
        map.insert(map.constEnd(), textMessageId, query.nextInt64());
    }
    return map;
}

// Pages backwards through a room. With ids 1 to 10, a bound of 8 and a limit of 3, the rows are 7,
// 6, 5 and the map holds 5, 6, 7; passing 5 as the next bound continues without a gap or a repeat,
// since the bound itself is excluded.
EntityIdToLastModifiedMap TextMessageDaoImpl::selectTextMessageIdToLastModifiedByRoomIdBelow(
    qint64 roomId, qint64 belowTextMessageId, int limit)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectIdToLastModifiedByRoomIdBelow));
    query.bindInt64(roomId);
    query.bindInt64(belowTextMessageId);
    query.bindInt(limit);
    EntityIdToLastModifiedMap map;
    while (query.nextRow()) {
        const qint64 textMessageId = query.nextInt64();
        map.insert(map.constBegin(), textMessageId, query.nextInt64());
    }
    return map;
}

// There is nothing to load in advance: this class keeps no messages in memory, and each query
// reads the table again.
bool TextMessageDaoImpl::loadTextMessageIdToLastModifiedByRoomId(qint64 /*roomId*/, int /*maxRows*/)
{
    return true;
}

// Built from ids and modification times only. A change that leaves LAST_MODIFIED_UTC_MILLIS alone,
// such as a new read mark, therefore does not alter the result. The whole room is read, whatever
// the page size.
QByteArray TextMessageDaoImpl::selectTextMessagePagesChecksum(qint64 roomId, int pageSize)
{
    return selectTextMessageIdToLastModifiedByRoomId(roomId).toEntityPageList(pageSize).checksum();
}

// The limit keeps the newest messages, not those next to the given id. With messages 11 to 20,
// after 10 and a limit of 3, the result is 18, 19, 20. Replies are included.
TextMessageSet TextMessageDaoImpl::selectLatestTextMessagesInRoom(qint64 roomId, qint64 afterTextMessageId, int limit)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectLatestInRoom));
    query.bindInt64(roomId);
    query.bindInt64(afterTextMessageId);
    query.bindInt(limit);
    return selectTextMessageSetFromNewestFirst(&query);
}

// The given message is excluded and need not exist, as its id is only compared. Parent 0 asks for
// the main thread, another parent for the replies to that message.
TextMessageSet TextMessageDaoImpl::selectTextMessagesBefore(
    qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit)
{
    return selectThreadWindow(text_message_dao_sql::kSelectBefore, roomId, parentTextMessageId, textMessageId, limit);
}

TextMessageSet TextMessageDaoImpl::selectTextMessagesAfter(
    qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit)
{
    return selectThreadWindow(text_message_dao_sql::kSelectAfter, roomId, parentTextMessageId, textMessageId, limit);
}

// Measures the messages of a window without loading their texts, so that a caller can judge the
// size first. A text of 5 bytes with properties of 20 gives 25. Rows keep the order of the SQL:
// newest first for the latest and the before window, oldest first for the after window.
QList<TextMessageRowBytes> TextMessageDaoImpl::selectTextMessageRowBytes(const TextMessageWindow& window)
{
    if (window.kind == TextMessageWindow::LatestInRoom) {
        SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectLatestRowBytesInRoom));
        // This statement takes the room first and has no parent; the two below begin with the
        // message id. A wrong order would go unnoticed, since all these values are integers.
        query.bindInt64(window.roomId);
        query.bindInt64(window.textMessageId);
        query.bindInt(window.limit);
        return selectRowBytes(&query);
    }
    // A kind that is neither LatestInRoom nor Before is handled as the window after the message.
    SQLiteStatementWrapper query(
        m_context->prepare(window.kind == TextMessageWindow::Before ? text_message_dao_sql::kSelectRowBytesBefore
                                                                    : text_message_dao_sql::kSelectRowBytesAfter));
    query.bindInt64(window.textMessageId);
    query.bindInt64(window.roomId);
    query.bindInt64(window.parentTextMessageId);
    query.bindInt(window.limit);
    return selectRowBytes(&query);
}

// Returns sizes in ascending id order, not in the order of a window; ids that are not stored are
// missing from the list.
QList<TextMessageRowBytes> TextMessageDaoImpl::selectTextMessageRowBytesByTextMessageIds(
    const FlatSet<qint64>& textMessageIds)
{
    const QString sql = QLatin1String(text_message_dao_sql::kSelectRowBytesByIdsHead)
        + joinIdsWithCommas(textMessageIds.list()) + QStringLiteral(") ORDER BY TEXT_MESSAGE_ID ASC");
    SQLiteStatementWrapper query(sql, m_context->database());
    return selectRowBytes(&query);
}

// Expects exactly the two columns of the row-size texts, the id and then the byte count.
QList<TextMessageRowBytes> TextMessageDaoImpl::selectRowBytes(SQLiteStatementWrapper* query)
{
    QList<TextMessageRowBytes> rows;
    while (query->nextRow()) {
        TextMessageRowBytes row;
        row.textMessageId = query->nextInt64();
        row.bytes = query->nextInt64();
        rows.append(row);
    }
    return rows;
}

// A message is unread when its read marks hold no entry for the user. The author gets no exception
// here, so a message counts as unread for its own author until a mark is stored.
UnreadTextMessagesSummary TextMessageDaoImpl::selectUnreadTextMessagesSummary(qint64 userId)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectUnreadCandidatesByUserId));
    query.bindInt64(userId);
    QMap<qint64, FlatSet<qint64>> unreadTextMessageIdsByRoomId;
    while (query.nextRow()) {
        const qint64 textMessageId = query.nextInt64();
        const qint64 roomId = query.nextInt64();
        if (!TextMessageProperties::textMessageReadTimestampsFromByteArray(query.nextBlob()).contains(userId)) {
            // The room's entry appears with its first unread message, so fully read rooms are not
            // in the map.
            unreadTextMessageIdsByRoomId[roomId].insert(textMessageId);
        }
    }
    return UnreadTextMessagesSummary(userId, unreadTextMessageIdsByRoomId);
}

QList<UnreadTextMessagesSummary> TextMessageDaoImpl::selectUnreadTextMessagesSummaries(const QList<qint64>& userIds)
{
    // The members asking, by room: a room's messages and their read marks are read once for all
    // of them, however many there are.
    QMap<qint64, QList<qsizetype>> askersByRoomId;
    // Askers are kept as positions in userIds, not as ids. If an id is listed twice, each position
    // still gets its own complete summary.
    for (qsizetype i = 0; i < userIds.size(); ++i) {
        SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectRoomIdsByUserId));
        query.bindInt64(userIds.at(i));
        while (query.nextRow()) {
            askersByRoomId[query.nextInt64()].append(i);
        }
    }
    // One map per position, created up front, so that a user without rooms or unread messages
    // still gets an empty summary.
    QList<QMap<qint64, FlatSet<qint64>>> unreadByAsker(userIds.size());
    for (auto room = askersByRoomId.cbegin(); room != askersByRoomId.cend(); ++room) {
        SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectIdAndPropertiesByRoomId));
        query.bindInt64(room.key());
        while (query.nextRow()) {
            const qint64 textMessageId = query.nextInt64();
            // The marks are decoded once per message and then tested for each asker. If users 7
            // and 9 share room 3 and message 40 was read by 7 only, then 40 is added for room 3 at
            // the position of user 9 alone.
            const auto readers = TextMessageProperties::textMessageReadTimestampsFromByteArray(query.nextBlob());
            for (const qsizetype asker : room.value()) {
                if (!readers.contains(userIds.at(asker))) {
                    unreadByAsker[asker][room.key()].insert(textMessageId);
                }
            }
        }
    }
    QList<UnreadTextMessagesSummary> summaries;
    summaries.reserve(userIds.size());
    // The summaries match userIds position by position.
    for (qsizetype i = 0; i < userIds.size(); ++i) {
        summaries.append(UnreadTextMessagesSummary(userIds.at(i), unreadByAsker.at(i)));
    }
    return summaries;
}

// Pages forward through a room. A message that nobody has read still gets an entry, with no marks,
// so fewer entries than the limit mean that the room's end was reached. The last key is the start
// of the next page.
QMap<qint64, TextMessageReadTimestamps> TextMessageDaoImpl::selectTextMessageReadTimestampsByRoomIdAfter(
    qint64 roomId, qint64 afterTextMessageId, int limit)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectIdAndPropertiesByRoomIdAfter));
    query.bindInt64(roomId);
    query.bindInt64(afterTextMessageId);
    query.bindInt(limit);
    QMap<qint64, TextMessageReadTimestamps> readTimestamps;
    while (query.nextRow()) {
        const qint64 textMessageId = query.nextInt64();
        readTimestamps.insert(readTimestamps.constEnd(), textMessageId,
            TextMessageProperties::textMessageReadTimestampsFromByteArray(query.nextBlob()));
    }
    return readTimestamps;
}

// No preparation is needed, because the unread counts below are computed from the table whenever
// they are asked for.
QList<qint64> TextMessageDaoImpl::beginUnreadTextMessagesSummary(qint64 /*userId*/)
{
    return {};
}

bool TextMessageDaoImpl::loadUnreadTextMessagesByRoomId(qint64 /*roomId*/, int /*maxRows*/)
{
    return true;
}

// Builds the summary over all rooms of the user to answer for one, so its cost grows with all
// their messages. The mark is not written; the caller must not read a value from it.
bool TextMessageDaoImpl::probeUnreadTextMessagesCount(qint64 userId, qint64 roomId, int* count, qint64* /*mark*/)
{
    *count = selectUnreadTextMessagesSummary(userId).unreadTextMessagesCount(roomId);
    return true;
}

// Counts the table as it is at the time of the call and takes no account of the mark.
bool TextMessageDaoImpl::unreadTextMessagesCountAtMark(qint64 userId, qint64 roomId, qint64 /*mark*/, int* count)
{
    *count = selectUnreadTextMessagesSummary(userId).unreadTextMessagesCount(roomId);
    return true;
}

// The marks are part of a blob, so each message is read, changed and written back as a whole. An
// id that is not stored leaves the properties empty, and the UPDATE then matches no row.
void TextMessageDaoImpl::setTextMessagesReadTimestamp(
    const FlatSet<qint64>& textMessageIds, qint64 readerUserId, qint64 utcMillis)
{
    for (const qint64 textMessageId : textMessageIds) {
        TextMessageProperties properties;
        {
            // The inner block ends the read before the same row is updated.
            SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectPropertiesById));
            query.bindInt64(textMessageId);
            if (query.nextRow()) {
                properties = TextMessageProperties::fromByteArray(query.nextBlob());
                properties.textMessageReadTimestamps().insert(readerUserId, utcMillis);
            }
        }
        // Only the properties change: the room's synchronisation data stays as it was.
        SQLiteStatementWrapper update(m_context->prepare(text_message_dao_sql::kUpdatePropertiesById));
        update.bindBlob(properties.toByteArray());
        update.bindInt64(textMessageId);
        update.exec();
    }
}

// Marks only messages without an entry for the reader, so earlier read times are kept. Returns the
// ids that were marked now; when everything was read already, the result is empty and nothing is
// written.
FlatSet<qint64> TextMessageDaoImpl::setAllTextMessagesInRoomRead(qint64 roomId, qint64 readerUserId, qint64 utcMillis)
{
    FlatSet<qint64> unreadTextMessageIds;
    {
        // Ids are collected first and updated after the block, because SQLite leaves it undefined
        // whether a running SELECT sees rows changed meanwhile.
        SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectIdAndPropertiesByRoomId));
        query.bindInt64(roomId);
        while (query.nextRow()) {
            const qint64 textMessageId = query.nextInt64();
            if (!TextMessageProperties::textMessageReadTimestampsFromByteArray(query.nextBlob())
                     .contains(readerUserId)) {
                unreadTextMessageIds.insert(textMessageId);
            }
        }
    }
    setTextMessagesReadTimestamp(unreadTextMessageIds, readerUserId, utcMillis);
    return unreadTextMessageIds;
}

// Finds everyone with a stored message in the room, including authors who are no longer members,
// since the membership table is not consulted.
FlatSet<qint64> TextMessageDaoImpl::selectDistinctUserIdsByRoomId(qint64 roomId)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectDistinctUserIdsByRoomId));
    query.bindInt64(roomId);
    return selectIdSet(&query);
}

// Maps message ids to their authors for the newest messages below the bound, which is itself
// excluded.
QMap<qint64, qint64> TextMessageDaoImpl::selectTextMessageUserIdsByRoomIdBelow(
    qint64 roomId, qint64 belowTextMessageId, int limit)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectUserIdsByRoomIdBelow));
    query.bindInt64(roomId);
    query.bindInt64(belowTextMessageId);
    query.bindInt(limit);
    QMap<qint64, qint64> userIds;
    while (query.nextRow()) {
        const qint64 textMessageId = query.nextInt64();
        // Newest first, so each new key belongs in front of the ones already stored.
        userIds.insert(userIds.constBegin(), textMessageId, query.nextInt64());
    }
    return userIds;
}

bool TextMessageDaoImpl::loadDistinctUserIdsByRoomId(qint64 /*roomId*/, int /*maxRows*/)
{
    return true;
}

// Splits a room into its main thread and its discussions in one pass. The rows (10, parent 0),
// (11, parent 10) and (12, parent 10) give the top-level set 10 and one discussion, 10 with the
// replies 11 and 12. Creation times are kept for top-level messages and replies alike.
DiscussionChart TextMessageDaoImpl::selectDiscussionChartByRoomId(qint64 roomId)
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectDiscussionRowsByRoomId));
    query.bindInt64(roomId);
    FlatSet<qint64> topLevelTextMessageIds;
    QMap<qint64, FlatSet<qint64>> discussions;
    QMap<qint64, qint64> createdUtcMillisByTextMessageId;
    while (query.nextRow()) {
        const qint64 textMessageId = query.nextInt64();
        const qint64 parentTextMessageId = query.nextInt64();
        createdUtcMillisByTextMessageId.insert(
            createdUtcMillisByTextMessageId.constEnd(), textMessageId, query.nextInt64());
        // Below 1, as for the last top-level message: a negative parent is main thread too.
        if (parentTextMessageId < 1) {
            topLevelTextMessageIds.insert(textMessageId);
        } else {
            // The parent need not be stored any more: replies to a deleted message still form a
            // discussion under its id.
            discussions[parentTextMessageId].insert(textMessageId);
        }
    }
    return DiscussionChart(roomId, topLevelTextMessageIds, discussions, createdUtcMillisByTextMessageId);
}

qint64 TextMessageDaoImpl::selectTextMessageCount()
{
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectCount));
    // COUNT gives one row even for an empty table; the 0 is only a fallback.
    return query.nextRow() ? query.nextInt64() : 0;
}

// Turns times into ids, with the start included and the end excluded. If messages 5, 6 and 7 were
// created at 100, 200 and 300, then the time range 150 to 300 gives 6 to 6. If either query finds
// no row, the result is a default-constructed range.
EntityIdRange TextMessageDaoImpl::selectTopLevelTextMessageIdRangeByTimeRange(qint64 roomId, const TimeRange& timeRange)
{
    qint64 firstTextMessageId = 0;
    {
        SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectTopLevelIdsCreatedFrom));
        query.bindInt64(roomId);
        query.bindInt64(timeRange.start());
        if (!query.nextRow()) {
            return EntityIdRange();
        }
        // The lowest matching id. Only the first row is read; the remaining rows are never
        // fetched.
        firstTextMessageId = query.nextInt64();
    }
    SQLiteStatementWrapper query(m_context->prepare(text_message_dao_sql::kSelectTopLevelIdsCreatedBefore));
    query.bindInt64(roomId);
    query.bindInt64(timeRange.end());
    if (!query.nextRow()) {
        return EntityIdRange();
    }
    // The rows run in descending id order here, so the first one holds the highest id created
    // before the end.
    return EntityIdRange(firstTextMessageId, query.nextInt64());
}

// The sql must be kSelectBefore or kSelectAfter itself, not a copy of the text, because the
// address decides below how the rows are read. In a thread with ids 1 to 9, message 6 and a limit
// of 2 give 4, 5 before and 7, 8 after.
TextMessageSet TextMessageDaoImpl::selectThreadWindow(
    const char* sql, qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit)
{
    SQLiteStatementWrapper query(m_context->prepare(sql));
    query.bindInt64(textMessageId);
    query.bindInt64(roomId);
    query.bindInt64(parentTextMessageId);
    query.bindInt(limit);
    // The window before the message is read nearest first, the one after it oldest first.
    return sql == text_message_dao_sql::kSelectBefore ? selectTextMessageSetFromNewestFirst(&query)
                                                      : selectTextMessageSet(&query);
}

// Binds the nine columns that follow the id, for the INSERT, which has bound the id already, and
// for the UPDATE, which binds it afterwards. A new column has to be added at the same place in
// both texts, here and in fromRow.
void TextMessageDaoImpl::bindColumnsAfterKey(SQLiteStatementWrapper* statement, const TextMessage& textMessage)
{
    statement->bindInt64(textMessage.userId());
    statement->bindInt64(textMessage.roomId());
    statement->bindInt64(textMessage.parentTextMessageId());
    statement->bindInt(int(textMessage.textMessageType().value()));
    statement->bindInt(int(textMessage.textMarkupType().value()));
    // A blob of UTF-8 bytes; an empty text is a zero-length blob, never NULL.
    statement->bindBlob(textMessage.text().toUtf8());
    statement->bindBlob(textMessage.properties().toByteArray());
    statement->bindInt64(textMessage.createdUtcMillis());
    statement->bindInt64(textMessage.lastModifiedUtcMillis());
}

// Fits only statements that select all columns of the table, and reads them in the declared order.
TextMessage TextMessageDaoImpl::fromRow(SQLiteStatementWrapper* row)
{
    const qint64 textMessageId = row->nextInt64();
    const qint64 userId = row->nextInt64();
    const qint64 roomId = row->nextInt64();
    const qint64 parentTextMessageId = row->nextInt64();
    const int textMessageType = row->nextInt();
    const int textMarkupType = row->nextInt();
    // The column holds a blob of UTF-8 bytes; the text reader takes them as they are.
    const QString text = row->nextText();
    const QByteArray properties = row->nextBlob();
    const qint64 createdUtcMillis = row->nextInt64();
    const qint64 lastModifiedUtcMillis = row->nextInt64();
    // The columns are in locals by now, so the unspecified evaluation order of these arguments
    // cannot mix them up.
    return TextMessage(textMessageId, userId, roomId, parentTextMessageId, TextMessageType::fromInt(textMessageType),
        TextMarkupType::fromInt(textMarkupType), text, TextMessageProperties::fromByteArray(properties),
        createdUtcMillis, lastModifiedUtcMillis);
}

// No row gives a null message. Further rows, if there were some, would be ignored.
TextMessage TextMessageDaoImpl::selectFirstTextMessage(SQLiteStatementWrapper* query)
{
    return query->nextRow() ? fromRow(query) : TextMessage();
}

TextMessageSet TextMessageDaoImpl::selectTextMessageSet(SQLiteStatementWrapper* query)
{
    // Rows come in ascending id, so every insert appends.
    TextMessageSet textMessages;
    while (query->nextRow()) {
        textMessages.insert(fromRow(query));
    }
    return textMessages;
}

// For statements that must run in descending order, since the LIMIT would otherwise keep the
// oldest rows. The rows 20, 19, 18 become the set 18, 19, 20.
TextMessageSet TextMessageDaoImpl::selectTextMessageSetFromNewestFirst(SQLiteStatementWrapper* query)
{
    QList<TextMessage> newestFirst;
    while (query->nextRow()) {
        newestFirst.append(fromRow(query));
    }
    // Oldest first again, so every insert appends.
    TextMessageSet textMessages;
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        textMessages.insert(*it);
    }
    return textMessages;
}

// Reads just the first column, so it serves message ids and user ids alike. The statement must
// sort by that column in ascending order.
FlatSet<qint64> TextMessageDaoImpl::selectIdSet(SQLiteStatementWrapper* query)
{
    // Rows come in ascending order, so every insert appends.
    FlatSet<qint64> ids;
    while (query->nextRow()) {
        ids.insert(query->nextInt64());
    }
    return ids;
}

} // namespace storage_impl
