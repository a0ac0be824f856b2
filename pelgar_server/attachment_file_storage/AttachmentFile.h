#pragma once

#include "AppendAttachmentChunkError.h"
#include "AttachmentFileStorage.h"

#include <QFile>
#include <QObject>

#include <deque>
#include <memory>

class GreenTimer;

namespace attachment_file_storage_impl {

class AttachmentFileStorageImpl;

// The pooled open file of one attachment during an upload or a download. Chunks must arrive
// in order: each one at the size already stored, so a resumed upload continues where the
// disk stands. Asks to be released 5000 ms after its last use and when its upload is done.
class AttachmentFile : public QObject {
    Q_OBJECT

public:
    AttachmentFile(qint64 attachmentId, AttachmentFileStorageImpl* store);
    // Chunks that were still waiting are answered with FileWriteError.
    ~AttachmentFile() override;

    qint64 attachmentId() const { return m_attachmentId; }
    bool isOpen() const { return m_file.isOpen(); }

    AppendAttachmentChunkError appendChunk(qint64 offset, const QByteArray& data, qint64 fileSize);
    // The same rules, the chunk written on the store's chunk writers after those before it; see
    // AttachmentFileStorage::appendAttachmentChunkLater.
    void appendChunkLater(
        qint64 offset, const QByteArray& data, qint64 fileSize, const AttachmentFileStorage::ChunkDone& done);
    bool readChunk(qint64 offset, int size, QByteArray* out);
    // A chunk being written keeps its descriptor until it is done.
    void close();

    static constexpr int kIdleReleaseMs = 5000;

signals:
    void deleteFromAttachmentFilePoolRequested(attachment_file_storage_impl::AttachmentFile* attachmentFile);

private:
    struct PendingChunk {
        qint64 offset;
        QByteArray data;
        qint64 fileSize;
        AttachmentFileStorage::ChunkDone done;
    };

    // False, the file closed, also when its descriptor would be one of the DescriptorReserve.
    bool openForClient(QIODevice::OpenMode mode);
    void onIdleTimeout();
    void writeNextChunk();
    void onChunkWritten(const PendingChunk& chunk, AppendAttachmentChunkError error, qint64 newSize);
    // What a chunk that reached newSize bytes makes happen: progress, and after the last byte the
    // verification.
    void settleChunk(qint64 newSize, qint64 fileSize);

    const qint64 m_attachmentId;
    AttachmentFileStorageImpl* const m_store;
    QFile m_file;
    GreenTimer* m_idleTimer;
    // Chunks given to appendChunkLater, in order, and whether the first of them is being written.
    std::deque<PendingChunk> m_pendingChunks;
    bool m_isWriting = false;
    // The file those chunks go to, shared with the writer while one is written.
    std::shared_ptr<QFile> m_writeFile;
};

} // namespace attachment_file_storage_impl
