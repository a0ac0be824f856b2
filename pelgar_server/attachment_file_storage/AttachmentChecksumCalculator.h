#pragma once

#include <QObject>

class FileHashCalculator;

namespace attachment_file_storage_impl {

class AttachmentFileStorageImpl;

// The server-side SHA-1 check of one uploaded file against the checksum its client declared.
// A child of the store; the store releases it once its result is handled.
class AttachmentChecksumCalculator : public QObject {
public:
    // With takesHashWhenUndeclared, a file whose client declared no checksum (a web upload) gets
    // its hash as the checksum and is ready, as the web upload itself would have done.
    AttachmentChecksumCalculator(
        qint64 attachmentId, AttachmentFileStorageImpl* store, bool takesHashWhenUndeclared = false);

    qint64 attachmentId() const { return m_attachmentId; }

    void start();
    void onFileHashCalculatorProgress(qint64 bytesProcessed, qint64 bytesTotal);
    void onFileHashCalculatorFinished();

private:
    const qint64 m_attachmentId;
    AttachmentFileStorageImpl* const m_store;
    const bool m_takesHashWhenUndeclared;
    FileHashCalculator* m_fileHashCalculator = nullptr;
};

} // namespace attachment_file_storage_impl
