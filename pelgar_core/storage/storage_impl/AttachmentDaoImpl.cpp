/*
 * Stores attachments as rows of the ATTACHMENT table and reads them back as records, id
 * collections, counts or maps of id to last-modified time. Fixed texts go through the statement
 * cache of the shared context, while selects with a list of ids are built per call and prepared on
 * the database itself. Values are bound and read by position, so the table definition, the insert
 * and update texts, bindColumnsAfterKey and fromRow must keep one column order. The constructor
 * creates the table, which the other queries need.
 */
#include "AttachmentDaoImpl.h"

#include "Attachment.h"
#include "AttachmentSet.h"
#include "DaoContext.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "EntityPageList.h"
#include "IdCounter.h"
#include "JoinIdsWithCommas.h"
#include "SQLiteStatementWrapper.h"

namespace storage_impl {

// Each text is its own array: the statement cache knows a text by its address.
namespace attachment_dao_sql {
// SELECT * hands the columns back in this order and fromRow reads them by position, so a column
// added or moved here has to be matched there. IF NOT EXISTS leaves an existing table as it is,
// with the columns it already has.
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS ATTACHMENT (ATTACHMENT_ID INTEGER PRIMARY KEY, TEXT_MESSAGE_ID INTEGER NOT NULL, "
      "ROOM_ID INTEGER NOT NULL, ATTACHMENT_STATE INTEGER NOT NULL, FILE_NAME TEXT, FILE_SIZE INTEGER NOT NULL, "
      "FILE_CHECKSUM BLOB, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT "
      "NULL, FOREIGN KEY (TEXT_MESSAGE_ID) REFERENCES TEXT_MESSAGE (TEXT_MESSAGE_ID), FOREIGN KEY (ROOM_ID) REFERENCES "
      "ROOM (ROOM_ID))";
constexpr char kInsert[]
    = "INSERT INTO ATTACHMENT (ATTACHMENT_ID, TEXT_MESSAGE_ID, ROOM_ID, ATTACHMENT_STATE, FILE_NAME, FILE_SIZE, "
      "FILE_CHECKSUM, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The key stands in the WHERE clause, so it is the tenth placeholder here but the first in
// kInsert. The nine others have the same order in both texts, which lets them share
// bindColumnsAfterKey.
constexpr char kUpdate[]
    = "UPDATE ATTACHMENT SET TEXT_MESSAGE_ID = ?, ROOM_ID = ?, ATTACHMENT_STATE = ?, FILE_NAME = ?, FILE_SIZE = ?, "
      "FILE_CHECKSUM = ?, PROPERTIES = ?, CREATED_UTC_MILLIS = ?, LAST_MODIFIED_UTC_MILLIS = ? WHERE ATTACHMENT_ID = ?";
constexpr char kDeleteById[] = "DELETE FROM ATTACHMENT WHERE ATTACHMENT_ID = ?";
constexpr char kDeleteByRoomId[] = "DELETE FROM ATTACHMENT WHERE ROOM_ID = ?";
constexpr char kDeleteByTextMessageId[] = "DELETE FROM ATTACHMENT WHERE TEXT_MESSAGE_ID = ?";
// ATTACHMENT has no user column, so the owner is found through TEXT_MESSAGE. The user's message
// rows must still exist when this runs: once they are gone the subselect is empty and nothing is
// deleted.
constexpr char kDeleteByUserId[]
    = "DELETE FROM ATTACHMENT WHERE TEXT_MESSAGE_ID IN(SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE USER_ID = ?)";
constexpr char kSelectById[] = "SELECT * FROM ATTACHMENT WHERE ATTACHMENT_ID = ?";
constexpr char kSelectByTextMessageId[]
    = "SELECT * FROM ATTACHMENT WHERE TEXT_MESSAGE_ID = ? ORDER BY ATTACHMENT_ID ASC";
// Both ends count: a range from 10 to 20 takes in the ids 10 and 20. The placeholders are room,
// first id, last id.
constexpr char kSelectIdToLastModifiedByRoomIdAndRange[]
    = "SELECT ATTACHMENT_ID, LAST_MODIFIED_UTC_MILLIS FROM ATTACHMENT WHERE ROOM_ID = ? AND ? <= ATTACHMENT_ID AND "
      "ATTACHMENT_ID <= ?";
constexpr char kSelectIdToLastModifiedByRoomId[]
    = "SELECT ATTACHMENT_ID, LAST_MODIFIED_UTC_MILLIS FROM ATTACHMENT WHERE ROOM_ID = ? ";
constexpr char kSelectIdsByUserId[]
    = "SELECT ATTACHMENT_ID FROM ATTACHMENT WHERE TEXT_MESSAGE_ID IN(SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE "
      "USER_ID = ?) ORDER BY ATTACHMENT_ID ASC";
constexpr char kSelectCount[] = "SELECT COUNT (*) FROM ATTACHMENT";
constexpr char kSelectIds[] = "SELECT ATTACHMENT_ID FROM ATTACHMENT ORDER BY ATTACHMENT_ID";
constexpr char kSelectIdsByState[]
    = "SELECT ATTACHMENT_ID FROM ATTACHMENT WHERE ATTACHMENT_STATE = ? ORDER BY ATTACHMENT_ID";
} // namespace attachment_dao_sql

AttachmentDaoImpl::AttachmentDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->execute(QString::fromLatin1(attachment_dao_sql::kCreateTable));
    // Comes after the table, since an index cannot be created on a missing one. Lookups and
    // deletes by message and by room filter on these two columns.
    m_context->createIndexes(
        QStringLiteral("ATTACHMENT"), { QStringLiteral("TEXT_MESSAGE_ID"), QStringLiteral("ROOM_ID") });
}

qint64 AttachmentDaoImpl::nextAttachmentId()
{
    return m_context->idCounter()->nextId(EntityType::Attachment);
}

// A plain INSERT: an id already in the table breaks the primary key instead of replacing the row.
void AttachmentDaoImpl::insertAttachment(const Attachment& attachment)
{
    SQLiteStatementWrapper insert(m_context->prepare(attachment_dao_sql::kInsert));
    insert.bindInt64(attachment.attachmentId());
    bindColumnsAfterKey(&insert, attachment);
    insert.exec();
}

// Rewrites every column except the key, so the caller passes a complete attachment and not just
// the changed fields. An id without a row changes nothing.
void AttachmentDaoImpl::updateAttachment(const Attachment& attachment)
{
    SQLiteStatementWrapper update(m_context->prepare(attachment_dao_sql::kUpdate));
    bindColumnsAfterKey(&update, attachment);
    update.bindInt64(attachment.attachmentId());
    update.exec();
}

void AttachmentDaoImpl::deleteAttachmentByAttachmentId(qint64 attachmentId)
{
    SQLiteStatementWrapper remove(m_context->prepare(attachment_dao_sql::kDeleteById));
    remove.bindInt64(attachmentId);
    remove.exec();
}

void AttachmentDaoImpl::deleteAttachmentsByRoomId(qint64 roomId)
{
    SQLiteStatementWrapper remove(m_context->prepare(attachment_dao_sql::kDeleteByRoomId));
    remove.bindInt64(roomId);
    remove.exec();
}

// Gives a default-constructed Attachment when no row has the id, which callers have to tell from a
// stored one.
Attachment AttachmentDaoImpl::selectAttachmentByAttachmentId(qint64 attachmentId)
{
    SQLiteStatementWrapper query(m_context->prepare(attachment_dao_sql::kSelectById));
    query.bindInt64(attachmentId);
    return query.nextRow() ? fromRow(&query) : Attachment();
}

AttachmentSet AttachmentDaoImpl::selectAttachmentsByTextMessageId(qint64 textMessageId)
{
    SQLiteStatementWrapper query(m_context->prepare(attachment_dao_sql::kSelectByTextMessageId));
    query.bindInt64(textMessageId);
    return selectAttachmentSet(&query);
}

AttachmentSet AttachmentDaoImpl::selectAttachmentsByTextMessageIds(const FlatSet<qint64>& textMessageIds)
{
    if (textMessageIds.isEmpty()) {
        return AttachmentSet();
    }
    // The number of ids varies, so they are written into the text instead of being bound. The text
    // then differs from call to call and has no fixed address, which is why it does not go through
    // the statement cache.
    const QString sql = QStringLiteral("SELECT * FROM ATTACHMENT WHERE TEXT_MESSAGE_ID IN (")
        + joinIdsWithCommas(textMessageIds.list()) + QStringLiteral(") ORDER BY ATTACHMENT_ID ASC");
    SQLiteStatementWrapper query(sql, m_context->database());
    return selectAttachmentSet(&query);
}

AttachmentSet AttachmentDaoImpl::selectAttachmentsByAttachmentIds(const FlatSet<qint64>& attachmentIds)
{
    const QString sql = QStringLiteral("SELECT * FROM ATTACHMENT WHERE ATTACHMENT_ID IN (")
        + joinIdsWithCommas(attachmentIds.list()) + QStringLiteral(") ORDER BY ATTACHMENT_ID ASC");
    SQLiteStatementWrapper query(sql, m_context->database());
    return selectAttachmentSet(&query);
}

// Counts with one grouped query instead of one query per message. A message without attachments
// forms no group and gets no entry: for messages 7 and 9, with two attachments on 7, the hash
// holds 2 under 7 and nothing under 9, so a missing key means zero.
QHash<qint64, qint64> AttachmentDaoImpl::selectAttachmentCountsByTextMessageIds(const FlatSet<qint64>& textMessageIds)
{
    QHash<qint64, qint64> counts;
    if (textMessageIds.isEmpty()) {
        return counts;
    }
    const QString sql = QStringLiteral("SELECT TEXT_MESSAGE_ID, COUNT(*) FROM ATTACHMENT WHERE TEXT_MESSAGE_ID IN (")
        + joinIdsWithCommas(textMessageIds.list()) + QStringLiteral(") GROUP BY TEXT_MESSAGE_ID");
    SQLiteStatementWrapper query(sql, m_context->database());
    while (query.nextRow()) {
        // Read into a local first: C++ leaves the evaluation order of arguments open, so two reads
        // inside one insert call could swap the id and the count.
        const qint64 textMessageId = query.nextInt64();
        counts.insert(textMessageId, query.nextInt64());
    }
    return counts;
}

EntityIdToLastModifiedMap AttachmentDaoImpl::selectAttachmentIdToLastModifiedByRoomIdAndRange(
    qint64 roomId, const EntityIdRange& range)
{
    SQLiteStatementWrapper query(m_context->prepare(attachment_dao_sql::kSelectIdToLastModifiedByRoomIdAndRange));
    query.bindInt64(roomId);
    query.bindInt64(range.firstEntityId());
    query.bindInt64(range.lastEntityId());
    return selectIdToLastModifiedMap(&query);
}

EntityIdToLastModifiedMap AttachmentDaoImpl::selectAttachmentIdToLastModifiedByRoomId(qint64 roomId)
{
    SQLiteStatementWrapper query(m_context->prepare(attachment_dao_sql::kSelectIdToLastModifiedByRoomId));
    query.bindInt64(roomId);
    return selectIdToLastModifiedMap(&query);
}

// Goes through the user's messages like the delete by user, so it too has to run while those rows
// exist.
FlatSet<qint64> AttachmentDaoImpl::selectAttachmentIdsByUserId(qint64 userId)
{
    SQLiteStatementWrapper query(m_context->prepare(attachment_dao_sql::kSelectIdsByUserId));
    query.bindInt64(userId);
    FlatSet<qint64> attachmentIds;
    while (query.nextRow()) {
        attachmentIds.insert(query.nextInt64());
    }
    return attachmentIds;
}

void AttachmentDaoImpl::deleteAttachmentsByTextMessageId(qint64 textMessageId)
{
    SQLiteStatementWrapper remove(m_context->prepare(attachment_dao_sql::kDeleteByTextMessageId));
    remove.bindInt64(textMessageId);
    remove.exec();
}

void AttachmentDaoImpl::deleteAttachmentsByUserId(qint64 userId)
{
    SQLiteStatementWrapper remove(m_context->prepare(attachment_dao_sql::kDeleteByUserId));
    remove.bindInt64(userId);
    remove.exec();
}

// Only the ids and last-modified times of the room's attachments enter the checksum, so a change
// that leaves the last-modified time alone does not show in it. Another pageSize cuts other pages,
// so compare only checksums made with the same one.
QByteArray AttachmentDaoImpl::selectAttachmentPagesChecksum(qint64 roomId, int pageSize)
{
    return selectAttachmentIdToLastModifiedByRoomId(roomId).toEntityPageList(pageSize).checksum();
}

qint64 AttachmentDaoImpl::selectAttachmentCount()
{
    SQLiteStatementWrapper query(m_context->prepare(attachment_dao_sql::kSelectCount));
    return query.nextRow() ? query.nextInt64() : 0;
}

QList<qint64> AttachmentDaoImpl::selectAttachmentIds()
{
    SQLiteStatementWrapper query(m_context->prepare(attachment_dao_sql::kSelectIds));
    return selectIdList(&query);
}

// The number is compared with the stored one as it is, so it has to be the value that
// bindColumnsAfterKey writes for the state.
QList<qint64> AttachmentDaoImpl::selectAttachmentIdsByState(int attachmentState)
{
    SQLiteStatementWrapper query(m_context->prepare(attachment_dao_sql::kSelectIdsByState));
    query.bindInt64(attachmentState);
    return selectIdList(&query);
}

// Keeps the order of the rows, so the ascending ids come from the ORDER BY of the caller's text.
QList<qint64> AttachmentDaoImpl::selectIdList(SQLiteStatementWrapper* query)
{
    QList<qint64> attachmentIds;
    while (query->nextRow()) {
        attachmentIds.append(query->nextInt64());
    }
    return attachmentIds;
}

// The bind calls carry no index: each fills the next placeholder, so their order must be the
// column order of kInsert and kUpdate. An insert binds the key before calling this, an update
// after it.
void AttachmentDaoImpl::bindColumnsAfterKey(SQLiteStatementWrapper* statement, const Attachment& attachment)
{
    statement->bindInt64(attachment.textMessageId());
    statement->bindInt64(attachment.roomId());
    statement->bindInt(int(attachment.attachmentState().value()));
    // Text, unlike a message's text: the name is bound as UTF-8 text.
    statement->bindText(attachment.fileName());
    statement->bindInt64(attachment.fileSize());
    statement->bindBlob(attachment.fileChecksum());
    statement->bindBlob(attachment.properties().toByteArray());
    statement->bindInt64(attachment.createdUtcMillis());
    statement->bindInt64(attachment.lastModifiedUtcMillis());
}

Attachment AttachmentDaoImpl::fromRow(SQLiteStatementWrapper* row)
{
    // The columns go into locals in table order, because each read moves on by one column and
    // constructor arguments could be evaluated in another order.
    const qint64 attachmentId = row->nextInt64();
    const qint64 textMessageId = row->nextInt64();
    const qint64 roomId = row->nextInt64();
    const int attachmentState = row->nextInt();
    const QString fileName = row->nextText();
    const qint64 fileSize = row->nextInt64();
    const QByteArray fileChecksum = row->nextBlob();
    const QByteArray properties = row->nextBlob();
    const qint64 createdUtcMillis = row->nextInt64();
    const qint64 lastModifiedUtcMillis = row->nextInt64();
    return Attachment(attachmentId, textMessageId, roomId, AttachmentState::fromInt(attachmentState), fileName,
        fileSize, fileChecksum, AttachmentProperties::fromByteArray(properties), createdUtcMillis,
        lastModifiedUtcMillis);
}

AttachmentSet AttachmentDaoImpl::selectAttachmentSet(SQLiteStatementWrapper* query)
{
    // Rows come in ascending id, so every insert appends.
    AttachmentSet attachments;
    while (query->nextRow()) {
        attachments.insert(fromRow(query));
    }
    return attachments;
}

EntityIdToLastModifiedMap AttachmentDaoImpl::selectIdToLastModifiedMap(SQLiteStatementWrapper* query)
{
    // The texts have no ORDER BY: the map orders the ids itself.
    EntityIdToLastModifiedMap map;
    while (query->nextRow()) {
        // A local for the same reason as in fromRow: the id has to be read before the time.
        const qint64 attachmentId = query->nextInt64();
        map.insert(attachmentId, query->nextInt64());
    }
    return map;
}

} // namespace storage_impl
