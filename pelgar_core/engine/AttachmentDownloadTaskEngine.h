#pragma once

#include "FlatSet.h"

#include <QList>
#include <QObject>

class AttachmentDownloadTask;

// Pending downloads of attachment files, at most one per attachment; completed downloads
// whose file no longer matches its attachment are swept away every hour.
class AttachmentDownloadTaskEngine : public QObject {
public:
    explicit AttachmentDownloadTaskEngine(QObject* parent);

    virtual void createAttachmentDownloadTask(const AttachmentDownloadTask& task) = 0;
    virtual void updateAttachmentDownloadTask(const AttachmentDownloadTask& task) = 0;
    virtual void deleteAttachmentDownloadTask(qint64 attachmentId) = 0;
    virtual void deleteTasksByAttachmentIds(const FlatSet<qint64>& attachmentIds) = 0;
    virtual AttachmentDownloadTask attachmentDownloadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual QList<AttachmentDownloadTask> allAttachmentDownloadTasks() = 0;
    virtual void removeStaleCompletedDownloadTasks() = 0;
};
