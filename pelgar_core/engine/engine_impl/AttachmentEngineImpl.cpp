/*
 * Stores attachments and announces each change to listeners. A write first checks the stored
 * records, then changes them, and only then emits its event, so a listener that reads back finds
 * the new state; a refused write is logged and emits nothing. An attachment has to lie in the room
 * of its text message, which is either checked or ensured by taking the room from the message.
 * State changes and bulk writes are routed through the single create and update methods, and the
 * plain queries go straight to the DAO.
 */
#include "AttachmentEngineImpl.h"

#include "Attachment.h"
#include "AttachmentCreatedEngineEvent.h"
#include "AttachmentDao.h"
#include "AttachmentDeletedEngineEvent.h"
#include "AttachmentDownloadTaskDao.h"
#include "AttachmentSet.h"
#include "AttachmentUpdatedEngineEvent.h"
#include "AttachmentUploadTaskDao.h"
#include "EngineErrors.h"
#include "EngineImpl.h"
#include "EntityIdToLastModifiedMap.h"
#include "EntityPageList.h"
#include "LogRateLimiter.h"
#include "Storage.h"
#include "TextMessage.h"
#include "TextMessageDao.h"

#include <QDateTime>
#include <QDebug>

namespace engine_impl {

namespace {

// Now, but always after the previous modification: synchronising clients notice a
// change only by a new last-modified time.
qint64 attachmentModificationTimeAfter(qint64 previousUtcMillis)
{
    // With a previous time of 5000, a clock at 6000 gives 6000, while a clock at 5000 or set back
    // to 4990 gives 5001.
    return qMax(QDateTime::currentMSecsSinceEpoch(), previousUtcMillis + 1);
}

// Copies the attachment under the same id with a new message, room and state. File details,
// properties and creation time carry over, and the last-modified time always moves forward, so the
// result is ready to be written as an update.
Attachment attachmentWith(
    const Attachment& attachment, qint64 textMessageId, qint64 roomId, const AttachmentState& attachmentState)
{
    return Attachment(attachment.attachmentId(), textMessageId, roomId, attachmentState, attachment.fileName(),
        attachment.fileSize(), attachment.fileChecksum(), attachment.properties(), attachment.createdUtcMillis(),
        attachmentModificationTimeAfter(attachment.lastModifiedUtcMillis()));
}

} // namespace

AttachmentEngineImpl::AttachmentEngineImpl(Storage* storage, EngineImpl* engine)
    : AttachmentEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

bool AttachmentEngineImpl::belongsToItsTextMessage(const Attachment& attachment)
{
    const TextMessage textMessage
        = m_storage->textMessageDao()->selectTextMessageByTextMessageId(attachment.textMessageId());
    if (textMessage.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::textMessageNotFound(attachment.textMessageId());
        return false;
    }
    // Both records hold a room id and the two must agree: an attachment naming room 7 is refused
    // when its message is in room 8.
    if (textMessage.roomId() != attachment.roomId()) {
        REDUV_LIMITED_CRITICAL() << "attachment.roomId() != textMessage.roomId()";
        return false;
    }
    return true;
}

void AttachmentEngineImpl::createAttachment(const Attachment& attachment)
{
    // A duplicate id leaves the stored record as it is; callers that want to overwrite use
    // updateAttachment or insertOrUpdateAttachments.
    if (!m_storage->attachmentDao()->selectAttachmentByAttachmentId(attachment.attachmentId()).isNull()) {
        REDUV_LIMITED_CRITICAL() << "Attachment already exists with attachmentId=" << attachment.attachmentId();
        return;
    }
    if (!belongsToItsTextMessage(attachment)) {
        return;
    }
    m_storage->attachmentDao()->insertAttachment(attachment);
    emit engineEvent(AttachmentCreatedEngineEvent(attachment));
}

Attachment AttachmentEngineImpl::createAttachmentForTextMessage(
    qint64 textMessageId, const QString& fileName, qint64 fileSize)
{
    // The message supplies the room id below, so the new attachment agrees with it without a call
    // to belongsToItsTextMessage. If the message is missing, the caller gets a default-constructed
    // Attachment and nothing is stored.
    const TextMessage textMessage = m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessageId);
    if (textMessage.isNull()) {
        REDUV_LIMITED_CRITICAL() << "TextMessage not found by textMessageId=" << textMessageId;
        return Attachment();
    }
    // Read once, so that the created and last-modified times are exactly equal.
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    const Attachment attachment(m_storage->attachmentDao()->nextAttachmentId(), textMessage.textMessageId(),
        textMessage.roomId(), AttachmentState::Initial, fileName, fileSize, QByteArray(), AttachmentProperties(),
        nowUtcMillis, nowUtcMillis);
    m_storage->attachmentDao()->insertAttachment(attachment);
    emit engineEvent(AttachmentCreatedEngineEvent(attachment));
    return attachment;
}

// Writes the attachment just as given, its last-modified time included, so a caller making a
// change of its own must raise that time first, as attachmentWith does. The message is looked up
// only when the keys differ from the stored ones; an update that keeps them goes through even if
// the message is gone.
void AttachmentEngineImpl::updateAttachment(const Attachment& attachment)
{
    // Read before the write because the event carries both the new and the previous record.
    const Attachment storedAttachment
        = m_storage->attachmentDao()->selectAttachmentByAttachmentId(attachment.attachmentId());
    if (storedAttachment.isNull()) {
        REDUV_LIMITED_CRITICAL() << "Attachment not found by attachmentId=" << attachment.attachmentId();
        return;
    }
    // Deleting and re-creating the record would let the file store drop its file.
    if (!attachment.hasSameKeys(storedAttachment) && !belongsToItsTextMessage(attachment)) {
        return;
    }
    m_storage->attachmentDao()->updateAttachment(attachment);
    emit engineEvent(AttachmentUpdatedEngineEvent(attachment, storedAttachment));
}

void AttachmentEngineImpl::setAttachmentState(qint64 attachmentId, const AttachmentState& attachmentState)
{
    const Attachment attachment = attachmentByAttachmentId(attachmentId);
    if (attachment.isNull()) {
        REDUV_LIMITED_CRITICAL() << "Attachment not found by attachmentId=" << attachmentId;
        return;
    }
    // Setting the same state again must not raise the last-modified time, or synchronising clients
    // would be told of a change that did not happen.
    if (attachment.attachmentState() == attachmentState) {
        qDebug() << "Nothing to do";
        return;
    }
    updateAttachment(attachmentWith(attachment, attachment.textMessageId(), attachment.roomId(), attachmentState));
}

// Each attachment is handled on its own: one that is refused is logged and the rest still go in,
// with nothing rolled back. If an id occurs twice, the second copy updates the record the first
// one created.
void AttachmentEngineImpl::insertOrUpdateAttachments(const QList<Attachment>& attachments)
{
    for (const Attachment& attachment : attachments) {
        if (attachmentByAttachmentId(attachment.attachmentId()).isNull()) {
            createAttachment(attachment);
        } else {
            updateAttachment(attachment);
        }
    }
}

void AttachmentEngineImpl::deleteAttachment(qint64 attachmentId)
{
    const Attachment attachment = m_storage->attachmentDao()->selectAttachmentByAttachmentId(attachmentId);
    if (attachment.isNull()) {
        REDUV_LIMITED_CRITICAL() << "Attachment not found by attachmentId=" << attachmentId;
        return;
    }
    // The transfer tasks go before the attachment, so no task is left pointing at a deleted
    // record. They are removed through their DAOs and not through the task engines, so the
    // attachment's deletion is the only event emitted here.
    m_storage->attachmentUploadTaskDao()->deleteAttachmentUploadTaskByAttachmentId(attachmentId);
    m_storage->attachmentDownloadTaskDao()->deleteAttachmentDownloadTaskByAttachmentId(attachmentId);
    m_storage->attachmentDao()->deleteAttachmentByAttachmentId(attachmentId);
    // The message id comes from the copy read at the start, as the record itself is gone by now.
    emit engineEvent(AttachmentDeletedEngineEvent(attachmentId, attachment.textMessageId()));
}

void AttachmentEngineImpl::deleteAttachmentsByRoomIdAndRange(qint64 roomId, const EntityIdRange& range)
{
    // The ids are gathered before anything is deleted, and each then goes through
    // deleteAttachment, so its transfer tasks are removed too and listeners get one event per
    // attachment.
    const FlatSet<qint64> attachmentIds
        = m_storage->attachmentDao()->selectAttachmentIdToLastModifiedByRoomIdAndRange(roomId, range).entityIds();
    for (const qint64 attachmentId : attachmentIds) {
        deleteAttachment(attachmentId);
    }
}

// The room follows the message: an attachment from room 1 moved to a message in room 2 ends up in
// room 2, with its state and file details unchanged. Moving it to the message it already has still
// raises its last-modified time and emits an update.
void AttachmentEngineImpl::moveAttachmentToTextMessage(qint64 attachmentId, qint64 textMessageId)
{
    const Attachment attachment = m_storage->attachmentDao()->selectAttachmentByAttachmentId(attachmentId);
    if (attachment.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::attachmentNotFound(attachmentId);
        return;
    }
    const TextMessage textMessage = m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessageId);
    if (textMessage.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::textMessageNotFound(textMessageId);
        return;
    }
    const Attachment movedAttachment
        = attachmentWith(attachment, textMessage.textMessageId(), textMessage.roomId(), attachment.attachmentState());
    m_storage->attachmentDao()->updateAttachment(movedAttachment);
    emit engineEvent(AttachmentUpdatedEngineEvent(movedAttachment, attachment));
}

Attachment AttachmentEngineImpl::attachmentByAttachmentId(qint64 attachmentId)
{
    return m_storage->attachmentDao()->selectAttachmentByAttachmentId(attachmentId);
}

AttachmentSet AttachmentEngineImpl::attachmentsByTextMessageId(qint64 textMessageId)
{
    return m_storage->attachmentDao()->selectAttachmentsByTextMessageId(textMessageId);
}

AttachmentSet AttachmentEngineImpl::attachmentsByAttachmentIds(const FlatSet<qint64>& attachmentIds)
{
    return m_storage->attachmentDao()->selectAttachmentsByAttachmentIds(attachmentIds);
}

QHash<qint64, qint64> AttachmentEngineImpl::attachmentCountsByTextMessageIds(const FlatSet<qint64>& textMessageIds)
{
    return m_storage->attachmentDao()->selectAttachmentCountsByTextMessageIds(textMessageIds);
}

EntityPageList AttachmentEngineImpl::attachmentPagesByRoomId(qint64 roomId, int pageSize)
{
    // The page list is built here from the ids and times of the whole room, whereas
    // attachmentPagesChecksum leaves its work to the DAO.
    return m_storage->attachmentDao()->selectAttachmentIdToLastModifiedByRoomId(roomId).toEntityPageList(pageSize);
}

QByteArray AttachmentEngineImpl::attachmentPagesChecksum(qint64 roomId, int pageSize)
{
    return m_storage->attachmentDao()->selectAttachmentPagesChecksum(roomId, pageSize);
}

EntityIdToLastModifiedMap AttachmentEngineImpl::attachmentIdToLastModifiedByRoomIdAndRange(
    qint64 roomId, const EntityIdRange& range)
{
    return m_storage->attachmentDao()->selectAttachmentIdToLastModifiedByRoomIdAndRange(roomId, range);
}

EntityIdToLastModifiedMap AttachmentEngineImpl::attachmentIdToLastModifiedByRoomId(qint64 roomId)
{
    return m_storage->attachmentDao()->selectAttachmentIdToLastModifiedByRoomId(roomId);
}

qint64 AttachmentEngineImpl::attachmentCount()
{
    return m_storage->attachmentDao()->selectAttachmentCount();
}

QList<qint64> AttachmentEngineImpl::attachmentIds()
{
    return m_storage->attachmentDao()->selectAttachmentIds();
}

QList<qint64> AttachmentEngineImpl::attachmentIdsByState(const AttachmentState& attachmentState)
{
    return m_storage->attachmentDao()->selectAttachmentIdsByState(attachmentState.value());
}

} // namespace engine_impl
