/*
 * Puts three in-memory layers in front of another attachment DAO: a hash of attachments,
 * id-to-last-modified maps per room, and room checksums built on those maps. Table-wide counts, id
 * listings and the lookup for a set of messages pass straight to the DAO. A single write tells
 * each layer which attachment changed, so a write that bypasses this class leaves the layers stale
 * until they are cleared.
 */
#include "AttachmentCache.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

namespace storage_cache_impl {

AttachmentCache::AttachmentCache(AttachmentDao* dao)
    : m_dao(dao)
    , m_attachmentHash(dao)
    , m_attachmentIdToLastModifiedCache(
          [dao](qint64 roomId) { return dao->selectAttachmentIdToLastModifiedByRoomId(roomId); })
    // Computed from this cache's own maps, not from the table.
    , m_attachmentSummaryChecksumCache(
          [this](qint64 roomId) { return selectAttachmentIdToLastModifiedByRoomId(roomId); })
{
}

qint64 AttachmentCache::nextAttachmentId()
{
    return m_dao->nextAttachmentId();
}

void AttachmentCache::insertAttachment(const Attachment& attachment)
{
    // If this throws, the lines below are not reached and the layers still describe the table as
    // it was.
    m_dao->insertAttachment(attachment);
    m_attachmentHash.invalidate(attachment);
    m_attachmentIdToLastModifiedCache.onInserted(attachment);
    m_attachmentSummaryChecksumCache.onInsertedOrDeleted(attachment);
}

void AttachmentCache::updateAttachment(const Attachment& attachment)
{
    // Read before the write, which overwrites the row: the layers need the old version to take
    // back what they hold for it.
    const Attachment old = m_dao->selectAttachmentByAttachmentId(attachment.attachmentId());
    if (old.isNull()) {
        qCritical() << "Attachment not found by attachmentId" << attachment.attachmentId();
        return;
    }
    m_dao->updateAttachment(attachment);
    // Both versions are passed because they may name different messages: for a move from message 7
    // to 9, the old one stands for 7 and the new one for 9.
    m_attachmentHash.invalidate(old);
    m_attachmentHash.invalidate(attachment);
    m_attachmentIdToLastModifiedCache.onUpdated(attachment, old);
    m_attachmentSummaryChecksumCache.onUpdated(attachment, old);
}

void AttachmentCache::deleteAttachmentByAttachmentId(qint64 attachmentId)
{
    // The layers are updated from the whole record, not the id alone, so it is fetched while it
    // still exists. An unknown id ends here without a database write.
    const Attachment attachment = selectAttachmentByAttachmentId(attachmentId);
    if (attachment.isNull()) {
        return;
    }
    m_dao->deleteAttachmentByAttachmentId(attachmentId);
    m_attachmentHash.invalidate(attachment);
    m_attachmentIdToLastModifiedCache.onDeleted(attachment);
    m_attachmentSummaryChecksumCache.onInsertedOrDeleted(attachment);
}

void AttachmentCache::deleteAttachmentsByRoomId(qint64 roomId)
{
    // Only a room id is known here, with no records to hand to the layers one by one, so other
    // rooms' entries are dropped too and read again when needed.
    clear();
    m_dao->deleteAttachmentsByRoomId(roomId);
}

Attachment AttachmentCache::selectAttachmentByAttachmentId(qint64 attachmentId)
{
    return m_attachmentHash.attachmentByAttachmentId(attachmentId);
}

AttachmentSet AttachmentCache::selectAttachmentsByTextMessageId(qint64 textMessageId)
{
    return m_attachmentHash.attachmentsByTextMessageId(textMessageId);
}

AttachmentSet AttachmentCache::selectAttachmentsByTextMessageIds(const FlatSet<qint64>& textMessageIds)
{
    return m_dao->selectAttachmentsByTextMessageIds(textMessageIds);
}

AttachmentSet AttachmentCache::selectAttachmentsByAttachmentIds(const FlatSet<qint64>& attachmentIds)
{
    return m_attachmentHash.attachmentsByAttachmentIds(attachmentIds.list());
}

QHash<qint64, qint64> AttachmentCache::selectAttachmentCountsByTextMessageIds(const FlatSet<qint64>& textMessageIds)
{
    QHash<qint64, qint64> counts;
    QList<qint64> notHeld;
    for (const qint64 textMessageId : textMessageIds) {
        // Negative means the message's list is not held; zero means it is held and empty. With
        // counts 2, 0 and -1 for messages 3, 4 and 5, message 3 is answered, 4 is left out, and
        // only 5 goes to the table.
        const qsizetype count = m_attachmentHash.heldAttachmentCount(textMessageId);
        if (count < 0) {
            notHeld.append(textMessageId);
        } else if (count > 0) {
            counts.insert(textMessageId, count);
        }
    }
    if (!notHeld.isEmpty()) {
        // Merges into what was counted from memory. The two sides share no message id, so nothing
        // is overwritten.
        counts.insert(m_dao->selectAttachmentCountsByTextMessageIds(FlatSet<qint64>(notHeld)));
    }
    return counts;
}

EntityIdToLastModifiedMap AttachmentCache::selectAttachmentIdToLastModifiedByRoomIdAndRange(
    qint64 roomId, const EntityIdRange& range)
{
    return m_attachmentIdToLastModifiedCache.subMap(roomId, range);
}

EntityIdToLastModifiedMap AttachmentCache::selectAttachmentIdToLastModifiedByRoomId(qint64 roomId)
{
    return m_attachmentIdToLastModifiedCache.copy(roomId);
}

FlatSet<qint64> AttachmentCache::selectAttachmentIdsByUserId(qint64 userId)
{
    return m_dao->selectAttachmentIdsByUserId(userId);
}

void AttachmentCache::deleteAttachmentsByTextMessageId(qint64 textMessageId)
{
    clear();
    m_dao->deleteAttachmentsByTextMessageId(textMessageId);
}

void AttachmentCache::deleteAttachmentsByUserId(qint64 userId)
{
    clear();
    m_dao->deleteAttachmentsByUserId(userId);
}

QByteArray AttachmentCache::selectAttachmentPagesChecksum(qint64 roomId, int pageSize)
{
    // Built from the same room map that the range and whole-room reads use, so a checksum and a
    // map read together agree.
    return m_attachmentSummaryChecksumCache.summaryChecksum(roomId, pageSize);
}

qint64 AttachmentCache::selectAttachmentCount()
{
    return m_dao->selectAttachmentCount();
}

QList<qint64> AttachmentCache::selectAttachmentIds()
{
    return m_dao->selectAttachmentIds();
}

QList<qint64> AttachmentCache::selectAttachmentIdsByState(int attachmentState)
{
    return m_dao->selectAttachmentIdsByState(attachmentState);
}

void AttachmentCache::clear()
{
    // The layers are emptied together: a checksum kept after its room map was dropped could
    // describe rows that no longer exist.
    m_attachmentHash.clear();
    m_attachmentIdToLastModifiedCache.clear();
    m_attachmentSummaryChecksumCache.clear();
}

QString AttachmentCache::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(AttachmentCache))
        .add(QStringLiteral("m_attachmentHash.toString()"), m_attachmentHash.toString())
        .add(QStringLiteral("m_attachmentIdToLastModifiedCache.size()"),
            QString::number(m_attachmentIdToLastModifiedCache.size()))
        .add(QStringLiteral("m_attachmentSummaryChecksumCache.size()"),
            QString::number(m_attachmentSummaryChecksumCache.size()))
        .toString();
}

} // namespace storage_cache_impl
