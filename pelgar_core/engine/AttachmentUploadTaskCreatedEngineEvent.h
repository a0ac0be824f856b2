/*
 * Declares an event that holds the upload task and the attachment by value, independent of the
 * caller's objects.
 */
#pragma once

#include "Attachment.h"
#include "AttachmentUploadTask.h"
#include "EngineEvent.h"

// A new upload task with its attachment.
class AttachmentUploadTaskCreatedEngineEvent : public EngineEvent {
public:
    AttachmentUploadTaskCreatedEngineEvent(
        const AttachmentUploadTask& attachmentUploadTask, const Attachment& attachment);

    // This reference and the one below point into the event; copy what must be kept longer.
    const AttachmentUploadTask& attachmentUploadTask() const { return m_attachmentUploadTask; }
    const Attachment& attachment() const { return m_attachment; }

    QString toString() const override;

private:
    AttachmentUploadTask m_attachmentUploadTask;
    Attachment m_attachment;
};
