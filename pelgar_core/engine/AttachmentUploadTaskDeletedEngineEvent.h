/*
 * Declares an event that holds the removed task itself, so a receiver need not look up a record
 * already gone.
 */
#pragma once

#include "AttachmentUploadTask.h"
#include "EngineEvent.h"

// A removed upload task as it was stored.
class AttachmentUploadTaskDeletedEngineEvent : public EngineEvent {
public:
    explicit AttachmentUploadTaskDeletedEngineEvent(const AttachmentUploadTask& deletedAttachmentUploadTask);

    const AttachmentUploadTask& deletedAttachmentUploadTask() const { return m_deletedAttachmentUploadTask; }

    QString toString() const override;

private:
    AttachmentUploadTask m_deletedAttachmentUploadTask;
};
