/*
 * Implements AttachmentDownloadTaskDao on SQLite, leaving the statements to the shared task table
 * template and keeping only the context.
 */
#pragma once

#include "AttachmentDownloadTaskDao.h"

namespace storage_impl {

class DaoContext;

class AttachmentDownloadTaskDaoImpl : public AttachmentDownloadTaskDao {
public:
    // Creates the ATTACHMENT_DOWNLOAD_TASK table when missing.
    explicit AttachmentDownloadTaskDaoImpl(DaoContext* context);

    // Replaces the whole row, path and state, of an attachment that already has a task.
    void insertOrReplaceAttachmentDownloadTask(const AttachmentDownloadTask& task) override;
    void deleteAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) override;
    AttachmentDownloadTask selectAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) override;
    QList<AttachmentDownloadTask> selectAllAttachmentDownloadTasks() override;

private:
    // Not deleted here; it has to outlive this object.
    DaoContext* m_context = nullptr;
};

} // namespace storage_impl
