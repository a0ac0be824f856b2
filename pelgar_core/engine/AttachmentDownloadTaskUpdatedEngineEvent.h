/*
 * Declares an event that holds two states of one task, so a receiver can compare them to find what
 * changed.
 */
#pragma once

#include "AttachmentDownloadTask.h"
#include "EngineEvent.h"

// A download task as written, with the task as stored before.
class AttachmentDownloadTaskUpdatedEngineEvent : public EngineEvent {
public:
    AttachmentDownloadTaskUpdatedEngineEvent(
        const AttachmentDownloadTask& attachmentDownloadTask, const AttachmentDownloadTask& oldAttachmentDownloadTask);

    const AttachmentDownloadTask& attachmentDownloadTask() const { return m_attachmentDownloadTask; }
    // The state before the write; like the new one, it is a reference valid while the event lives.
    const AttachmentDownloadTask& oldAttachmentDownloadTask() const { return m_oldAttachmentDownloadTask; }

    QString toString() const override;

private:
    AttachmentDownloadTask m_attachmentDownloadTask;
    AttachmentDownloadTask m_oldAttachmentDownloadTask;
};
