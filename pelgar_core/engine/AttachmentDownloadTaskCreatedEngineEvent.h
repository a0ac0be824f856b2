/*
 * Declares an event that holds both records by value, so they can be read without a further
 * lookup.
 */
#pragma once

#include "Attachment.h"
#include "AttachmentDownloadTask.h"
#include "EngineEvent.h"

// A new download task with its attachment.
class AttachmentDownloadTaskCreatedEngineEvent : public EngineEvent {
public:
    AttachmentDownloadTaskCreatedEngineEvent(
        const AttachmentDownloadTask& attachmentDownloadTask, const Attachment& attachment);

    // Both accessors return references into the event, which must outlive their use.
    const AttachmentDownloadTask& attachmentDownloadTask() const { return m_attachmentDownloadTask; }
    const Attachment& attachment() const { return m_attachment; }

    QString toString() const override;

private:
    AttachmentDownloadTask m_attachmentDownloadTask;
    Attachment m_attachment;
};
