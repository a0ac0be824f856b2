#include "AttachmentFile.h"

#include "AttachmentEngine.h"
#include "AttachmentFileStorageImpl.h"
#include "AttachmentState.h"
#include "AttachmentUploadProgressEventSender.h"
#include "DescriptorReserve.h"
#include "Engine.h"
#include "GreenTimer.h"

namespace attachment_file_storage_impl {

AttachmentFile::AttachmentFile(qint64 attachmentId, AttachmentFileStorageImpl* store)
    : m_attachmentId(attachmentId)
    , m_store(store)
    , m_file(store->attachmentFilePathName(attachmentId))
    , m_idleTimer(new GreenTimer(this))
{
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(kIdleReleaseMs);
    connect(m_idleTimer, &GreenTimer::timeout, this, &AttachmentFile::onIdleTimeout);
    m_idleTimer->start();
}

AppendAttachmentChunkError AttachmentFile::appendChunk(qint64 offset, const QByteArray& data, qint64 fileSize)
{
    m_idleTimer->start();
    // A download may have opened it for reading only.
    if (m_file.isOpen() && !m_file.isWritable()) {
        m_file.close();
    }
    if (!m_file.isOpen() && !openForClient(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        return AppendAttachmentChunkError::FileWriteError;
    }
    const qint64 currentSize = m_file.size();
    if (offset != currentSize) {
        return AppendAttachmentChunkError::WrongChunkOffsetError;
    }
    if (currentSize + data.size() > fileSize) {
        return AppendAttachmentChunkError::ChunkDataTooLongError;
    }
    if (!m_file.seek(offset) || m_file.pos() != offset) {
        return AppendAttachmentChunkError::FileWriteError;
    }
    if (m_file.write(data) != data.size() || !m_file.flush()) {
        return AppendAttachmentChunkError::FileWriteError;
    }
    const qint64 newSize = m_file.size();
    m_store->progressEventSender()->onAttachmentChunkAppended(m_attachmentId, newSize);
    if (newSize == fileSize) {
        m_file.close();
        m_store->engine()->attachmentEngine()->setAttachmentState(
            m_attachmentId, AttachmentState::ChecksumVerificationOnServerSideInProgress);
        m_store->startChecksumVerification(m_attachmentId);
        emit deleteFromAttachmentFilePoolRequested(this);
    }
    return AppendAttachmentChunkError::Ok;
}

bool AttachmentFile::readChunk(qint64 offset, int size, QByteArray* out)
{
    m_idleTimer->start();
    if (!m_file.isOpen() && !openForClient(QIODevice::ReadOnly)) {
        return false;
    }
    if (!m_file.seek(offset) || m_file.pos() != offset) {
        return false;
    }
    // Never more room than the file still holds past the offset.
    QByteArray bytes(qBound(qint64(0), m_file.size() - offset, qint64(size)), Qt::Uninitialized);
    const qint64 length = m_file.read(bytes.data(), bytes.size());
    if (length < 0) {
        return false;
    }
    bytes.truncate(length);
    *out = bytes;
    return true;
}

bool AttachmentFile::openForClient(QIODevice::OpenMode mode)
{
    // Pooled files stay open between chunks: clients must not take what the server keeps for itself.
    return m_file.open(mode) && !DescriptorReserve::closeWhenInReserve(&m_file);
}

void AttachmentFile::onIdleTimeout()
{
    emit deleteFromAttachmentFilePoolRequested(this);
}

} // namespace attachment_file_storage_impl
