/*
 * Turns the byte counts of arriving chunks into upload progress signals of the store, thinned out
 * by a table of recent report times per attachment. A chunk is first checked against the
 * attachment's declared size, then either reported or swallowed. Sending looks up the attachment
 * and its message, since the signal is addressed to the message's room.
 */
#include "AttachmentUploadProgressEventSender.h"

#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorageImpl.h"
#include "Engine.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"

#include <QDateTime>
#include <QDebug>

namespace attachment_file_storage_impl {

AttachmentUploadProgressEventSender::AttachmentUploadProgressEventSender(AttachmentFileStorageImpl* store)
    : QObject(store)
    , m_store(store)
{
}

void AttachmentUploadProgressEventSender::onAttachmentChunkAppended(qint64 attachmentId, qint64 numberOfUploadedBytes)
{
    onAttachmentChunkAppended(attachmentId, numberOfUploadedBytes, QDateTime::currentMSecsSinceEpoch());
}

void AttachmentUploadProgressEventSender::onAttachmentChunkAppended(
    qint64 attachmentId, qint64 numberOfUploadedBytes, qint64 nowUtcMillis)
{
    const Attachment attachment = m_store->engine()->attachmentEngine()->attachmentByAttachmentId(attachmentId);
    if (attachment.isNull()) {
        qCritical() << "Attachment not found by attachmentId=" << attachmentId;
        return;
    }
    // More bytes than declared can't be shown as progress, so nothing is sent and the table stays
    // as it is.
    if (attachment.fileSize() < numberOfUploadedBytes) {
        qCritical() << "attachment.fileSize() < numberOfUploadedBytes";
        return;
    }
    // Completion skips the throttle and drops the entry, so finished uploads leave nothing in the
    // table.
    if (attachment.fileSize() == numberOfUploadedBytes) {
        sendAttachmentUploadProgressEvent(attachmentId, numberOfUploadedBytes);
        m_lastEventTimes.remove(attachmentId);
        return;
    }
    // An entry means a report was made recently. With one at 1000 ms, a chunk at 1300 is
    // swallowed. A chunk at 1600 is swallowed too, but the sweep below then removes the entry
    // (1500 < 1600), so the next chunk is reported.
    if (!m_lastEventTimes.contains(attachmentId)) {
        m_lastEventTimes.insert(attachmentId, nowUtcMillis);
        sendAttachmentUploadProgressEvent(attachmentId, numberOfUploadedBytes);
    }
    // The sweep covers all attachments, so entries of uploads that were broken off go as well,
    // once a chunk of another unfinished upload comes in.
    m_lastEventTimes.removeIf(
        [nowUtcMillis](const auto& entry) { return entry.value() + kThrottlePeriodMs < nowUtcMillis; });
}

void AttachmentUploadProgressEventSender::sendAttachmentUploadProgressEvent(qint64 attachmentId, qint64 uploadedBytes)
{
    Engine* engine = m_store->engine();
    const Attachment attachment = engine->attachmentEngine()->attachmentByAttachmentId(attachmentId);
    if (attachment.isNull()) {
        qCritical() << "Attachment not found by attachmentId=" << attachmentId;
        return;
    }
    const TextMessage textMessage = engine->textMessageEngine()->textMessageByTextMessageId(attachment.textMessageId());
    if (textMessage.isNull()) {
        qCritical() << "TextMessage not found by textMessageId=" << attachment.textMessageId();
        return;
    }
    emit m_store->attachmentUploadProgress(textMessage.roomId(), attachmentId, uploadedBytes);
}

} // namespace attachment_file_storage_impl
