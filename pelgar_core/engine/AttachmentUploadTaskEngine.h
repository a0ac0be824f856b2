/*
 * Abstract storage interface for upload tasks, addressed by attachment id instead of an id of
 * their own. Every operation is pure virtual, so a derived engine supplies all the behaviour.
 */
#pragma once

#include "FlatSet.h"

#include <QList>
#include <QObject>

// Declared only; code that calls the methods returning tasks by value has to include the full
// type.
class AttachmentUploadTask;

// Pending uploads of attachment files, at most one per attachment.
class AttachmentUploadTaskEngine : public QObject {
public:
    explicit AttachmentUploadTaskEngine(QObject* parent);

    virtual void createAttachmentUploadTask(const AttachmentUploadTask& task) = 0;
    virtual void updateAttachmentUploadTask(const AttachmentUploadTask& task) = 0;
    virtual void deleteAttachmentUploadTask(qint64 attachmentId) = 0;
    virtual void deleteTasksByAttachmentIds(const FlatSet<qint64>& attachmentIds) = 0;
    virtual AttachmentUploadTask attachmentUploadTaskByAttachmentId(qint64 attachmentId) = 0;
    virtual QList<AttachmentUploadTask> allAttachmentUploadTasks() = 0;
};
