#pragma once

#include "AppendAttachmentChunkError.h"

#include <QFile>
#include <QObject>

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

    qint64 attachmentId() const { return m_attachmentId; }
    bool isOpen() const { return m_file.isOpen(); }

    AppendAttachmentChunkError appendChunk(qint64 offset, const QByteArray& data, qint64 fileSize);
    bool readChunk(qint64 offset, int size, QByteArray* out);
    void close() { m_file.close(); }

    static constexpr int kIdleReleaseMs = 5000;

signals:
    void deleteFromAttachmentFilePoolRequested(attachment_file_storage_impl::AttachmentFile* attachmentFile);

private:
    // False, the file closed, also when its descriptor would be one of the DescriptorReserve.
    bool openForClient(QIODevice::OpenMode mode);
    void onIdleTimeout();

    const qint64 m_attachmentId;
    AttachmentFileStorageImpl* const m_store;
    QFile m_file;
    GreenTimer* m_idleTimer;
};

} // namespace attachment_file_storage_impl
