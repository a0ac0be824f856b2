/*
 * Implements AttachmentDao on the SQLite ATTACHMENT table. The public methods get their statements
 * through the shared context, and private static helpers bind an attachment or turn rows into
 * attachments, id lists and maps, so the context pointer is the only state kept between calls.
 */
#pragma once

#include "AttachmentDao.h"

class SQLiteStatementWrapper;

namespace storage_impl {

class DaoContext;

class AttachmentDaoImpl : public AttachmentDao {
public:
    // Creates the ATTACHMENT table and its indexes when missing.
    explicit AttachmentDaoImpl(DaoContext* context);

    // Each call advances the stored counter, even if no attachment is inserted with the id
    // afterwards.
    qint64 nextAttachmentId() override;
    void insertAttachment(const Attachment& attachment) override;
    void updateAttachment(const Attachment& attachment) override;
    void deleteAttachmentByAttachmentId(qint64 attachmentId) override;
    void deleteAttachmentsByRoomId(qint64 roomId) override;
    Attachment selectAttachmentByAttachmentId(qint64 attachmentId) override;
    AttachmentSet selectAttachmentsByTextMessageId(qint64 textMessageId) override;
    AttachmentSet selectAttachmentsByTextMessageIds(const FlatSet<qint64>& textMessageIds) override;
    AttachmentSet selectAttachmentsByAttachmentIds(const FlatSet<qint64>& attachmentIds) override;
    // Messages without attachments have no entry in the result.
    QHash<qint64, qint64> selectAttachmentCountsByTextMessageIds(const FlatSet<qint64>& textMessageIds) override;
    EntityIdToLastModifiedMap selectAttachmentIdToLastModifiedByRoomIdAndRange(
        qint64 roomId, const EntityIdRange& range) override;
    EntityIdToLastModifiedMap selectAttachmentIdToLastModifiedByRoomId(qint64 roomId) override;
    FlatSet<qint64> selectAttachmentIdsByUserId(qint64 userId) override;
    void deleteAttachmentsByTextMessageId(qint64 textMessageId) override;
    // Call it before the user's text messages are deleted, as the attachments are found through
    // them.
    void deleteAttachmentsByUserId(qint64 userId) override;
    QByteArray selectAttachmentPagesChecksum(qint64 roomId, int pageSize) override;
    qint64 selectAttachmentCount() override;
    QList<qint64> selectAttachmentIds() override;
    QList<qint64> selectAttachmentIdsByState(int attachmentState) override;

private:
    // Every column but ATTACHMENT_ID, in table order.
    static void bindColumnsAfterKey(SQLiteStatementWrapper* statement, const Attachment& attachment);
    // Reads the current row from its first column on, so nextRow must have just returned true and
    // no column may have been read yet.
    static Attachment fromRow(SQLiteStatementWrapper* row);
    static AttachmentSet selectAttachmentSet(SQLiteStatementWrapper* query);
    static EntityIdToLastModifiedMap selectIdToLastModifiedMap(SQLiteStatementWrapper* query);
    static QList<qint64> selectIdList(SQLiteStatementWrapper* query);

    // Not deleted here; it has to outlive this object.
    DaoContext* m_context = nullptr;
};

} // namespace storage_impl
