#pragma once

#include "AttachmentEngine.h"

class EngineEvent;
class Storage;

namespace engine_impl {

class EngineImpl;

class AttachmentEngineImpl : public AttachmentEngine {
    Q_OBJECT

public:
    AttachmentEngineImpl(Storage* storage, EngineImpl* engine);

    void createAttachment(const Attachment& attachment) override;
    // Created and last modified now.
    Attachment createAttachmentForTextMessage(qint64 textMessageId, const QString& fileName, qint64 fileSize) override;
    // A change of message or room is written in place, as a move: the record keeps its id
    // and its file, and listeners see one update, never a deletion.
    void updateAttachment(const Attachment& attachment) override;
    void setAttachmentState(qint64 attachmentId, const AttachmentState& attachmentState) override;
    void insertOrUpdateAttachments(const QList<Attachment>& attachments) override;
    void deleteAttachment(qint64 attachmentId) override;
    void deleteAttachmentsByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) override;
    void moveAttachmentToTextMessage(qint64 attachmentId, qint64 textMessageId) override;
    Attachment attachmentByAttachmentId(qint64 attachmentId) override;
    AttachmentSet attachmentsByTextMessageId(qint64 textMessageId) override;
    AttachmentSet attachmentsByAttachmentIds(const FlatSet<qint64>& attachmentIds) override;
    QHash<qint64, qint64> attachmentCountsByTextMessageIds(const FlatSet<qint64>& textMessageIds) override;
    EntityPageList attachmentPagesByRoomId(qint64 roomId, int pageSize) override;
    QByteArray attachmentPagesChecksum(qint64 roomId, int pageSize) override;
    EntityIdToLastModifiedMap attachmentIdToLastModifiedByRoomIdAndRange(
        qint64 roomId, const EntityIdRange& range) override;
    EntityIdToLastModifiedMap attachmentIdToLastModifiedByRoomId(qint64 roomId) override;
    qint64 attachmentCount() override;
    QList<qint64> attachmentIds() override;
    QList<qint64> attachmentIdsByState(const AttachmentState& attachmentState) override;

signals:
    void engineEvent(const EngineEvent& event);

private:
    // Whether the attachment's message exists and lies in the attachment's room; logs why not.
    bool belongsToItsTextMessage(const Attachment& attachment);

    Storage* m_storage;
    EngineImpl* m_engine;
};

} // namespace engine_impl
