/*
 * Writes and reads one attachment's file in chunks and keeps it open between them. Chunks are
 * written either at once through m_file, or from a queue, one at a time, by a pool thread on a
 * second handle, with the answer given back on the main thread. Both ways take a chunk only at the
 * present end of the file and end in settleChunk, which reports progress and, at the full size,
 * hands the file over to the verification. Each use restarts the idle timer, whose timeout asks
 * the pool for release.
 */
#include "AttachmentFile.h"

#include "AttachmentEngine.h"
#include "AttachmentFileStorageImpl.h"
#include "AttachmentState.h"
#include "AttachmentUploadProgressEventSender.h"
#include "DescriptorReserve.h"
#include "Engine.h"
#include "GreenTimer.h"

#include <QPointer>
#include <QThreadPool>

#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace attachment_file_storage_impl {

namespace {

// On a chunk writer: the rules of appendChunk on the open descriptor. After a partial write the
// bytes written stay, as they do there.
AppendAttachmentChunkError writeChunk(
    int descriptor, qint64 offset, const QByteArray& data, qint64 fileSize, qint64* newSize)
{
    // The size is read from the descriptor for each chunk, so the disk decides what fits. With
    // 4096 bytes stored and a fileSize of 10000, offset 4096 with 5904 bytes is accepted, while
    // 5905 bytes give ChunkDataTooLongError.
    struct stat status { };
    if (::fstat(descriptor, &status) != 0) {
        return AppendAttachmentChunkError::FileWriteError;
    }
    const qint64 currentSize = status.st_size;
    if (offset != currentSize) {
        return AppendAttachmentChunkError::WrongChunkOffsetError;
    }
    if (currentSize + data.size() > fileSize) {
        return AppendAttachmentChunkError::ChunkDataTooLongError;
    }
    qint64 written = 0;
    // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. An empty
    // chunk skips the loop and is Ok with the size unchanged.
    while (written < data.size()) {
        const ssize_t count
            = ::pwrite(descriptor, data.constData() + written, size_t(data.size() - written), offset + written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as a failure too, or the loop could spin without getting further.
        if (count <= 0) {
            return AppendAttachmentChunkError::FileWriteError;
        }
        written += count;
    }
    *newSize = offset + written;
    return AppendAttachmentChunkError::Ok;
}

} // namespace

AttachmentFile::AttachmentFile(qint64 attachmentId, AttachmentFileStorageImpl* store)
    : m_attachmentId(attachmentId)
    , m_store(store)
    , m_file(store->attachmentFilePathName(attachmentId))
    , m_idleTimer(new GreenTimer(this))
{
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(kIdleReleaseMs);
    connect(m_idleTimer, &GreenTimer::timeout, this, &AttachmentFile::onIdleTimeout);
    // Started here already, so that a file whose first use never comes, or fails to open, is
    // released as well.
    m_idleTimer->start();
}

AttachmentFile::~AttachmentFile()
{
    // Released (its attachment deleted) with chunks still to write: none is left unanswered.
    for (const PendingChunk& chunk : std::exchange(m_pendingChunks, {})) {
        // A chunk already at a writer is not in this queue; its own completion answers it once it
        // finds this object gone.
        chunk.done(AppendAttachmentChunkError::FileWriteError, [] {});
    }
}

AppendAttachmentChunkError AttachmentFile::appendChunk(qint64 offset, const QByteArray& data, qint64 fileSize)
{
    m_idleTimer->start();
    // A download may have opened it for reading only.
    if (m_file.isOpen() && !m_file.isWritable()) {
        m_file.close();
    }
    // ReadWrite creates a missing file but keeps the content of an existing one, which a resumed
    // upload relies on; WriteOnly alone would truncate it. The folder has to exist by now, and the
    // store makes it before calling.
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
    settleChunk(m_file.size(), fileSize);
    return AppendAttachmentChunkError::Ok;
}

void AttachmentFile::settleChunk(qint64 newSize, qint64 fileSize)
{
    m_store->progressEventSender()->onAttachmentChunkAppended(m_attachmentId, newSize);
    if (newSize == fileSize) {
        close();
        // The state is set before the verification starts, so that it cannot overwrite the result
        // the verification sets. It is also the state by which resumeChecksumVerifications finds
        // this upload after a stop.
        m_store->engine()->attachmentEngine()->setAttachmentState(
            m_attachmentId, AttachmentState::ChecksumVerificationOnServerSideInProgress);
        m_store->startChecksumVerification(m_attachmentId);
        // The pool deletes with deleteLater, so this object is still valid for the callers on the
        // stack.
        emit deleteFromAttachmentFilePoolRequested(this);
    }
}

void AttachmentFile::close()
{
    m_file.close();
    // A writer that still has it closes it when its chunk is done.
    m_writeFile.reset();
}

void AttachmentFile::appendChunkLater(
    qint64 offset, const QByteArray& data, qint64 fileSize, const AttachmentFileStorage::ChunkDone& done)
{
    m_idleTimer->start();
    m_pendingChunks.push_back(PendingChunk { offset, data, fileSize, done });
    // While a chunk is being written, onChunkWritten takes up the queue; a second writer started
    // here could overtake the first and fail with a wrong offset.
    if (!m_isWriting) {
        writeNextChunk();
    }
}

void AttachmentFile::writeNextChunk()
{
    // Goes round again only after a chunk whose file could not be opened. Once a chunk is handed
    // to a writer the method returns, and onChunkWritten calls it for the next one.
    while (!m_pendingChunks.empty()) {
        PendingChunk chunk = std::move(m_pendingChunks.front());
        m_pendingChunks.pop_front();
        if (m_writeFile == nullptr) {
            // A handle apart from m_file, so that closing or reading m_file on the main thread
            // does not disturb a write going on in another thread.
            auto file = std::make_shared<QFile>(m_file.fileName());
            // Pooled files stay open between chunks: clients must not take what the server keeps for itself.
            if (file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)
                && !DescriptorReserve::closeWhenInReserve(file.get())) {
                m_writeFile = std::move(file);
            }
        }
        if (m_writeFile == nullptr) {
            chunk.done(AppendAttachmentChunkError::FileWriteError, [] {});
            continue;
        }
        m_isWriting = true;
        const QPointer<AttachmentFile> self(this);
        AttachmentFileStorageImpl* store = m_store;
        // The writer thread uses only its own copies and the shared file. It carries self along
        // but leaves the check to the main thread, where this object may be destroyed in the
        // meantime.
        m_store->chunkWriters()->start([file = m_writeFile, chunk = std::move(chunk), self, store]() mutable {
            qint64 newSize = -1;
            const AppendAttachmentChunkError error
                = writeChunk(file->handle(), chunk.offset, chunk.data, chunk.fileSize, &newSize);
            // Answered on the main thread, where the file's last reference goes too. A file
            // released meanwhile (its attachment deleted) makes nothing more of the chunk.
            QMetaObject::invokeMethod(
                store,
                [file = std::move(file), chunk = std::move(chunk), self, error, newSize] {
                    if (self != nullptr) {
                        self->onChunkWritten(chunk, error, newSize);
                    } else {
                        chunk.done(error, [] {});
                    }
                },
                Qt::QueuedConnection);
        });
        return;
    }
}

void AttachmentFile::onChunkWritten(const PendingChunk& chunk, AppendAttachmentChunkError error, qint64 newSize)
{
    m_isWriting = false;
    m_idleTimer->start();
    const QPointer<AttachmentFile> self(this);
    // The settle step holds a plain this, so done must run it before returning and not keep it for
    // later. After a failed write it does nothing.
    chunk.done(error, [this, error, newSize, fileSize = chunk.fileSize] {
        if (error == AppendAttachmentChunkError::Ok) {
            settleChunk(newSize, fileSize);
        }
    });
    // The callback may bring about the end of this object, so the queue is touched only if it
    // still lives.
    if (self != nullptr) {
        writeNextChunk();
    }
}

bool AttachmentFile::readChunk(qint64 offset, int size, QByteArray* out)
{
    m_idleTimer->start();
    // A handle left open by appendChunk can read as well, so it is used as it is.
    if (!m_file.isOpen() && !openForClient(QIODevice::ReadOnly)) {
        return false;
    }
    if (!m_file.seek(offset) || m_file.pos() != offset) {
        return false;
    }
    // Never more room than the file still holds past the offset.
    QByteArray bytes(qBound(qint64(0), m_file.size() - offset, qint64(size)), Qt::Uninitialized);
    // With 1000 bytes stored, offset 900 and size 400 give a buffer of 100 bytes.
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
    // A release now would answer the waiting chunks with FileWriteError, however slow the disk is,
    // so the single-shot timer is started for another round.
    if (m_isWriting || !m_pendingChunks.empty()) {
        m_idleTimer->start();
        return;
    }
    emit deleteFromAttachmentFilePoolRequested(this);
}

} // namespace attachment_file_storage_impl
