#pragma once

#include "AttachmentDownloadTaskState.h"
#include "AttachmentTransferTask.h"

// A pending transfer of one attachment's file: a server file to be written to a local file.
class AttachmentDownloadTask : public AttachmentTransferTask<AttachmentDownloadTaskState> {
public:
    using AttachmentTransferTask::AttachmentTransferTask;

    QString toString() const;
};
