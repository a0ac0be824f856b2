/*
 * Interface for storing, finding, listing and removing pending attachment uploads by attachment
 * id; storing a task for the same attachment again replaces the earlier one.
 */
#pragma once

#include <QList>

// Declared only; code that calls the methods needs the full type.
class AttachmentUploadTask;

// Pending uploads, at most one per attachment: the ATTACHMENT_UPLOAD_TASK table.
class AttachmentUploadTaskDao {
public:
    virtual ~AttachmentUploadTaskDao() = default;

    virtual void insertOrReplaceAttachmentUploadTask(const AttachmentUploadTask& task) = 0;
    virtual void deleteAttachmentUploadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual AttachmentUploadTask selectAttachmentUploadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual QList<AttachmentUploadTask> selectAllAttachmentUploadTasks() = 0;
};
