/*
 * Hashes one stored attachment file with SHA-1 and turns the outcome into the attachment's next
 * state. start() sets the hash calculator going; while it runs, its progress is passed on through
 * the store's upload progress signal, and at the end its result is compared with the checksum in
 * the attachment record. Each handler looks the record up afresh by id, since the attachment may
 * have been deleted or changed in the meantime.
 */
#include "AttachmentChecksumCalculator.h"

#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorageImpl.h"
#include "Engine.h"
#include "FileHashCalculator.h"
#include "LogRateLimiter.h"

#include <QDateTime>
#include <QDebug>

namespace attachment_file_storage_impl {

AttachmentChecksumCalculator::AttachmentChecksumCalculator(
    qint64 attachmentId, AttachmentFileStorageImpl* store, bool takesHashWhenUndeclared)
    : QObject(store)
    , m_attachmentId(attachmentId)
    , m_store(store)
    , m_takesHashWhenUndeclared(takesHashWhenUndeclared)
{
}

void AttachmentChecksumCalculator::start()
{
    // The hash calculator is a child of this object, so when the store abandons a verification by
    // deleting this object, the hashing goes with it.
    m_fileHashCalculator = new FileHashCalculator(
        QCryptographicHash::Sha1, m_store->attachmentFilePathName(m_attachmentId), 0, -1, this);
    connect(m_fileHashCalculator, &FileHashCalculator::progress, this,
        &AttachmentChecksumCalculator::onFileHashCalculatorProgress);
    connect(m_fileHashCalculator, &FileHashCalculator::finished, this,
        &AttachmentChecksumCalculator::onFileHashCalculatorFinished);
    m_fileHashCalculator->start();
}

void AttachmentChecksumCalculator::onFileHashCalculatorProgress(qint64 bytesProcessed, qint64 /*bytesTotal*/)
{
    const Attachment attachment = m_store->engine()->attachmentEngine()->attachmentByAttachmentId(m_attachmentId);
    if (attachment.isNull()) {
        qCritical() << "Attachment not found by attachmentId=" << m_attachmentId;
        return;
    }
    emit m_store->attachmentUploadProgress(attachment.roomId(), m_attachmentId, bytesProcessed);
}

void AttachmentChecksumCalculator::onFileHashCalculatorFinished()
{
    // Released before the state changes: a listener of that change may delete the attachment,
    // which abandons a verification still registered.
    m_store->onChecksumVerificationFinished(this);

    // The release above only schedules the deletion, so this object and the sending child stay
    // usable until the handler returns. sender() is null when the method is called directly rather
    // than through the signal.
    auto* fileHashCalculator = qobject_cast<FileHashCalculator*>(sender());
    if (!fileHashCalculator) {
        qCritical() << "FileHashCalculator expected";
        return;
    }
    AttachmentEngine* attachmentEngine = m_store->engine()->attachmentEngine();
    const Attachment attachment = attachmentEngine->attachmentByAttachmentId(m_attachmentId);
    if (attachment.isNull()) {
        qCritical() << "Attachment not found by attachmentId=" << m_attachmentId;
        return;
    }
    const FileHashCalculatorError error = fileHashCalculator->error();
    if (error != FileHashCalculatorError::NoError) {
        // Never left "in progress": the client learns that it has to upload again.
        qCritical() << error.name();
        attachmentEngine->setAttachmentState(m_attachmentId, AttachmentState::ChecksumVerificationOnServerSideFailed);
        return;
    }
    // Without the flag an empty declared checksum falls through to the comparison below, which a
    // computed hash cannot equal, so such a file ends as a mismatch. A checksum that was declared
    // is compared even with the flag set.
    if (m_takesHashWhenUndeclared && attachment.fileChecksum().isEmpty()) {
        attachmentEngine->updateAttachment(
            attachment.readyWithComputedChecksum(fileHashCalculator->result(), QDateTime::currentMSecsSinceEpoch()));
        return;
    }
    if (fileHashCalculator->result() == attachment.fileChecksum()) {
        attachmentEngine->setAttachmentState(m_attachmentId, AttachmentState::ReadyForDownloadFromServerToClient);
        return;
    }
    const AttachmentState mismatch = AttachmentState::ChecksumVerificationOnServerSideMismatch;
    attachmentEngine->setAttachmentState(m_attachmentId, mismatch);
    // A client that sends other files than it announces writes at most a line a second.
    REDUV_LIMITED_CRITICAL() << mismatch.name() << ":" << attachment.fileName() << ":"
                             << m_store->attachmentFilePathName(m_attachmentId);
}

} // namespace attachment_file_storage_impl
