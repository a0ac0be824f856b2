/*
 * Carries both states of an upload task, so a listener can compare them without having kept the
 * earlier one.
 */
#pragma once

#include "AttachmentUploadTask.h"
#include "EngineEvent.h"

// An upload task as written, with the task as stored before.
class AttachmentUploadTaskUpdatedEngineEvent : public EngineEvent {
public:
    AttachmentUploadTaskUpdatedEngineEvent(
        const AttachmentUploadTask& attachmentUploadTask, const AttachmentUploadTask& oldAttachmentUploadTask);

    // Refers to a member of the event, so it is valid only as long as the event; copy the task to
    // keep it.
    const AttachmentUploadTask& attachmentUploadTask() const { return m_attachmentUploadTask; }
    const AttachmentUploadTask& oldAttachmentUploadTask() const { return m_oldAttachmentUploadTask; }

    QString toString() const override;

private:
    AttachmentUploadTask m_attachmentUploadTask;
    AttachmentUploadTask m_oldAttachmentUploadTask;
};
