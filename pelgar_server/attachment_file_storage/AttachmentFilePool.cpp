/*
 * Keeps at most one open file per attachment id, made on first use and shared by the uploads and
 * downloads of that attachment. A file leaves the pool when it asks to, after idling or a finished
 * upload, or when the store closes it.
 */
#include "AttachmentFilePool.h"

#include "AttachmentFile.h"
#include "AttachmentFileStorageImpl.h"

#include <QDebug>

namespace attachment_file_storage_impl {

AttachmentFilePool::AttachmentFilePool(AttachmentFileStorageImpl* store)
    : QObject(store)
    , m_store(store)
{
}

AttachmentFilePool::~AttachmentFilePool()
{
    // Deleted directly, so the destructors answer chunks still queued here.
    qDeleteAll(m_attachmentFiles);
}

AttachmentFile* AttachmentFilePool::attachmentFile(qint64 attachmentId)
{
    AttachmentFile*& attachmentFile = m_attachmentFiles[attachmentId];
    if (!attachmentFile) {
        attachmentFile = new AttachmentFile(attachmentId, m_store);
        connect(attachmentFile, &AttachmentFile::deleteFromAttachmentFilePoolRequested, this,
            &AttachmentFilePool::onDeleteFromAttachmentFilePoolRequested);
    }
    return attachmentFile;
}

void AttachmentFilePool::closeAttachmentFile(qint64 attachmentId)
{
    AttachmentFile* attachmentFile = m_attachmentFiles.value(attachmentId);
    if (attachmentFile) {
        attachmentFile->close();
        onDeleteFromAttachmentFilePoolRequested(attachmentFile);
    }
}

void AttachmentFilePool::onDeleteFromAttachmentFilePoolRequested(AttachmentFile* attachmentFile)
{
    // Matched by pointer and not by id: a late request from a released file must not remove a
    // newer one under the same id.
    m_attachmentFiles.removeIf([attachmentFile](const auto& entry) { return entry.value() == attachmentFile; });
    // The file may be asking from inside one of its own operations.
    attachmentFile->deleteLater();
    qDebug() << "AttachmentFile-s count:" << m_attachmentFiles.size();
}

} // namespace attachment_file_storage_impl
