#pragma once

#include "AttachmentUploadTaskState.h"
#include "AttachmentTransferTask.h"

// A pending transfer of one attachment's file: a local file to be sent to the server.
class AttachmentUploadTask : public AttachmentTransferTask<AttachmentUploadTaskState> {
public:
    using AttachmentTransferTask::AttachmentTransferTask;

    QString toString() const;
};
