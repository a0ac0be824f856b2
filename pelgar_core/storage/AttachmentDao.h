#pragma once

#include "FlatSet.h"

#include <QHash>
#include <QList>

class Attachment;
class AttachmentSet;
class EntityIdRange;
class EntityIdToLastModifiedMap;
class QByteArray;

// Files attached to text messages: the ATTACHMENT table (the contents live on disk).
class AttachmentDao {
public:
    virtual ~AttachmentDao() = default;

    // A new attachment id, never handed out before.
    virtual qint64 nextAttachmentId() = 0;
    virtual void insertAttachment(const Attachment& attachment) = 0;
    virtual void updateAttachment(const Attachment& attachment) = 0;
    virtual void deleteAttachmentByAttachmentId(qint64 attachmentId) = 0;
    virtual void deleteAttachmentsByRoomId(qint64 roomId) = 0;
    virtual Attachment selectAttachmentByAttachmentId(qint64 attachmentId) = 0;
    virtual AttachmentSet selectAttachmentsByTextMessageId(qint64 textMessageId) = 0;
    // The attachments of all those messages, read in one statement.
    virtual AttachmentSet selectAttachmentsByTextMessageIds(const FlatSet<qint64>& textMessageIds) = 0;
    virtual AttachmentSet selectAttachmentsByAttachmentIds(const FlatSet<qint64>& attachmentIds) = 0;
    // How many attachments each of the messages has, by message id; messages without one are
    // absent. Counted, never read.
    virtual QHash<qint64, qint64> selectAttachmentCountsByTextMessageIds(const FlatSet<qint64>& textMessageIds) = 0;
    virtual EntityIdToLastModifiedMap selectAttachmentIdToLastModifiedByRoomIdAndRange(
        qint64 roomId, const EntityIdRange& range)
        = 0;
    virtual EntityIdToLastModifiedMap selectAttachmentIdToLastModifiedByRoomId(qint64 roomId) = 0;
    virtual FlatSet<qint64> selectAttachmentIdsByUserId(qint64 userId) = 0;
    virtual void deleteAttachmentsByTextMessageId(qint64 textMessageId) = 0;
    virtual void deleteAttachmentsByUserId(qint64 userId) = 0;
    // The room's 20-byte summary checksum over its pages of that size.
    virtual QByteArray selectAttachmentPagesChecksum(qint64 roomId, int pageSize) = 0;
    virtual qint64 selectAttachmentCount() = 0;
    // Every attachment id, ascending.
    virtual QList<qint64> selectAttachmentIds() = 0;
    // The ids of the attachments in that state (an AttachmentState value), ascending.
    virtual QList<qint64> selectAttachmentIdsByState(int attachmentState) = 0;
};
