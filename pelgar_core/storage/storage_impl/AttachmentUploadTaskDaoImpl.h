/*
 * Implements AttachmentUploadTaskDao on SQLite, with the statements run by the shared task table
 * template and only the context kept here.
 */
#pragma once

#include "AttachmentUploadTaskDao.h"

namespace storage_impl {

class DaoContext;

class AttachmentUploadTaskDaoImpl : public AttachmentUploadTaskDao {
public:
    // Creates the ATTACHMENT_UPLOAD_TASK table when missing.
    explicit AttachmentUploadTaskDaoImpl(DaoContext* context);

    void insertOrReplaceAttachmentUploadTask(const AttachmentUploadTask& task) override;
    void deleteAttachmentUploadTaskByAttachmentId(qint64 attachmentId) override;
    // Returns a default-constructed task when the attachment has none.
    AttachmentUploadTask selectAttachmentUploadTaskByAttachmentId(qint64 attachmentId) override;
    QList<AttachmentUploadTask> selectAllAttachmentUploadTasks() override;

private:
    // Not deleted here; it has to outlive this object.
    DaoContext* m_context = nullptr;
};

} // namespace storage_impl
