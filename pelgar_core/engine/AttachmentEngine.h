#pragma once

#include "FlatSet.h"

#include <QHash>
#include <QList>
#include <QObject>

class Attachment;
class AttachmentSet;
class AttachmentState;
class EntityIdRange;
class EntityIdToLastModifiedMap;
class EntityPageList;
class QByteArray;

// Attachment records: the metadata of files attached to text messages. The files
// themselves belong to the attachment file store, which follows the events.
class AttachmentEngine : public QObject {
public:
    explicit AttachmentEngine(QObject* parent);

    virtual void createAttachment(const Attachment& attachment) = 0;
    // A new attachment in state Initial, or a null one when the message does not exist.
    virtual Attachment createAttachmentForTextMessage(qint64 textMessageId, const QString& fileName, qint64 fileSize)
        = 0;
    virtual void updateAttachment(const Attachment& attachment) = 0;
    virtual void setAttachmentState(qint64 attachmentId, const AttachmentState& attachmentState) = 0;
    virtual void insertOrUpdateAttachments(const QList<Attachment>& attachments) = 0;
    virtual void deleteAttachment(qint64 attachmentId) = 0;
    virtual void deleteAttachmentsByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) = 0;
    virtual void moveAttachmentToTextMessage(qint64 attachmentId, qint64 textMessageId) = 0;
    virtual Attachment attachmentByAttachmentId(qint64 attachmentId) = 0;
    virtual AttachmentSet attachmentsByTextMessageId(qint64 textMessageId) = 0;
    virtual AttachmentSet attachmentsByAttachmentIds(const FlatSet<qint64>& attachmentIds) = 0;
    // How many attachments each of the messages has, uploads in progress included, by message
    // id; messages without one are absent. Nothing of them is read.
    virtual QHash<qint64, qint64> attachmentCountsByTextMessageIds(const FlatSet<qint64>& textMessageIds) = 0;
    virtual EntityPageList attachmentPagesByRoomId(qint64 roomId, int pageSize) = 0;
    // The room's 20-byte summary checksum over its pages of that size.
    virtual QByteArray attachmentPagesChecksum(qint64 roomId, int pageSize) = 0;
    virtual EntityIdToLastModifiedMap attachmentIdToLastModifiedByRoomIdAndRange(
        qint64 roomId, const EntityIdRange& range)
        = 0;
    virtual EntityIdToLastModifiedMap attachmentIdToLastModifiedByRoomId(qint64 roomId) = 0;
    virtual qint64 attachmentCount() = 0;
    // Every attachment id, ascending: one query, for a pass over all files.
    virtual QList<qint64> attachmentIds() = 0;
    // The ids of the attachments in that state, ascending: one query.
    virtual QList<qint64> attachmentIdsByState(const AttachmentState& attachmentState) = 0;
};
