/*
 * Interface for storing, finding, listing and removing pending attachment downloads by attachment
 * id; storing a task for the same attachment again replaces the earlier one.
 */
#pragma once

#include <QList>

class AttachmentDownloadTask;

// Pending downloads, at most one per attachment: the ATTACHMENT_DOWNLOAD_TASK table.
class AttachmentDownloadTaskDao {
public:
    // Virtual, so deleting an implementation through this interface runs its own destructor.
    virtual ~AttachmentDownloadTaskDao() = default;

    virtual void insertOrReplaceAttachmentDownloadTask(const AttachmentDownloadTask& task) = 0;
    virtual void deleteAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual AttachmentDownloadTask selectAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual QList<AttachmentDownloadTask> selectAllAttachmentDownloadTasks() = 0;
};
