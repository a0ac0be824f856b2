#pragma once

#include "AttachmentDao.h"
#include "AttachmentHash.h"
#include "EntityIdToLastModifiedCache.h"
#include "SummaryChecksumCache.h"

namespace storage_cache_impl {

// Attachments by id and by message, the per-room id-to-last-modified maps and the room
// checksums, all answered from memory once read. Single writes reach the database first and
// then update what is held; bulk deletes empty everything first.
class AttachmentCache : public AttachmentDao {
public:
    explicit AttachmentCache(AttachmentDao* dao);

    qint64 nextAttachmentId() override;
    void insertAttachment(const Attachment& attachment) override;
    // An attachment that is not stored is logged and nothing is written.
    void updateAttachment(const Attachment& attachment) override;
    void deleteAttachmentByAttachmentId(qint64 attachmentId) override;
    void deleteAttachmentsByRoomId(qint64 roomId) override;
    Attachment selectAttachmentByAttachmentId(qint64 attachmentId) override;
    AttachmentSet selectAttachmentsByTextMessageId(qint64 textMessageId) override;
    // From the table: the messages asked for are being deleted, and keeping their empty entries
    // would only grow the hash.
    AttachmentSet selectAttachmentsByTextMessageIds(const FlatSet<qint64>& textMessageIds) override;
    AttachmentSet selectAttachmentsByAttachmentIds(const FlatSet<qint64>& attachmentIds) override;
    // From the messages' lists where held, the others in one statement.
    QHash<qint64, qint64> selectAttachmentCountsByTextMessageIds(const FlatSet<qint64>& textMessageIds) override;
    EntityIdToLastModifiedMap selectAttachmentIdToLastModifiedByRoomIdAndRange(
        qint64 roomId, const EntityIdRange& range) override;
    EntityIdToLastModifiedMap selectAttachmentIdToLastModifiedByRoomId(qint64 roomId) override;
    FlatSet<qint64> selectAttachmentIdsByUserId(qint64 userId) override;
    void deleteAttachmentsByTextMessageId(qint64 textMessageId) override;
    void deleteAttachmentsByUserId(qint64 userId) override;
    QByteArray selectAttachmentPagesChecksum(qint64 roomId, int pageSize) override;
    qint64 selectAttachmentCount() override;
    QList<qint64> selectAttachmentIds() override;
    QList<qint64> selectAttachmentIdsByState(int attachmentState) override;

    void clear();
    QString toString() const;

private:
    AttachmentDao* m_dao = nullptr;
    AttachmentHash m_attachmentHash;
    EntityIdToLastModifiedCache<Attachment, &Attachment::attachmentId> m_attachmentIdToLastModifiedCache;
    SummaryChecksumCache m_attachmentSummaryChecksumCache;
};

} // namespace storage_cache_impl
