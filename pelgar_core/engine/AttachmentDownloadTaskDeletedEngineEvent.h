/*
 * Declares an event that keeps the removed task by value, so its contents can still be read once
 * the stored one is gone.
 */
#pragma once

#include "AttachmentDownloadTask.h"
#include "EngineEvent.h"

// A removed download task as it was stored.
class AttachmentDownloadTaskDeletedEngineEvent : public EngineEvent {
public:
    explicit AttachmentDownloadTaskDeletedEngineEvent(const AttachmentDownloadTask& deletedAttachmentDownloadTask);

    const AttachmentDownloadTask& deletedAttachmentDownloadTask() const { return m_deletedAttachmentDownloadTask; }

    QString toString() const override;

private:
    AttachmentDownloadTask m_deletedAttachmentDownloadTask;
};
