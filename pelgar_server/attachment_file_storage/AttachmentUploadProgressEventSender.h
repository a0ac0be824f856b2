#pragma once

#include <QHash>
#include <QObject>

namespace attachment_file_storage_impl {

class AttachmentFileStorageImpl;

// Upload progress for the room of the attachment's message: the first chunk of an upload at
// once, later chunks at most once per 500 ms per attachment, the last chunk always.
class AttachmentUploadProgressEventSender : public QObject {
public:
    explicit AttachmentUploadProgressEventSender(AttachmentFileStorageImpl* store);

    void onAttachmentChunkAppended(qint64 attachmentId, qint64 numberOfUploadedBytes);
    // The same at a given time (UTC milliseconds).
    void onAttachmentChunkAppended(qint64 attachmentId, qint64 numberOfUploadedBytes, qint64 nowUtcMillis);
    void sendAttachmentUploadProgressEvent(qint64 attachmentId, qint64 uploadedBytes);

    static constexpr qint64 kThrottlePeriodMs = 500;

private:
    AttachmentFileStorageImpl* const m_store;
    // Unfinished uploads to the time of their last reported chunk.
    QHash<qint64, qint64> m_lastEventTimes;
};

} // namespace attachment_file_storage_impl
