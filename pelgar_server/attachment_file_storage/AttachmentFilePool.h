#pragma once

#include <QHash>
#include <QObject>

namespace attachment_file_storage_impl {

class AttachmentFile;
class AttachmentFileStorageImpl;

// The open files of attachments between chunk operations; it owns them.
class AttachmentFilePool : public QObject {
public:
    explicit AttachmentFilePool(AttachmentFileStorageImpl* store);
    ~AttachmentFilePool() override;

    // Created when absent.
    AttachmentFile* attachmentFile(qint64 attachmentId);
    bool contains(qint64 attachmentId) const { return m_attachmentFiles.contains(attachmentId); }
    qsizetype count() const { return m_attachmentFiles.size(); }

    // Closes the attachment's file at once (a removed or replaced file must not stay open for
    // writing) and releases it.
    void closeAttachmentFile(qint64 attachmentId);
    void onDeleteFromAttachmentFilePoolRequested(AttachmentFile* attachmentFile);

private:
    AttachmentFileStorageImpl* const m_store;
    QHash<qint64, AttachmentFile*> m_attachmentFiles;
};

} // namespace attachment_file_storage_impl
