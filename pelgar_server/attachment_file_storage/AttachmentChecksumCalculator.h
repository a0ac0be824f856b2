#pragma once

#include <QObject>

class FileHashCalculator;

namespace attachment_file_storage_impl {

class AttachmentFileStorageImpl;

// The server-side SHA-1 check of one uploaded file against the checksum its client declared.
// A child of the store; the store releases it once its result is handled.
class AttachmentChecksumCalculator : public QObject {
public:
    AttachmentChecksumCalculator(qint64 attachmentId, AttachmentFileStorageImpl* store);

    qint64 attachmentId() const { return m_attachmentId; }

    void start();
    void onFileHashCalculatorProgress(qint64 bytesProcessed, qint64 bytesTotal);
    void onFileHashCalculatorFinished();

private:
    const qint64 m_attachmentId;
    AttachmentFileStorageImpl* const m_store;
    FileHashCalculator* m_fileHashCalculator = nullptr;
};

} // namespace attachment_file_storage_impl
