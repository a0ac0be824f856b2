#pragma once

#include "AttachmentTransferTask.h"
#include "AttachmentUploadTaskState.h"

// A pending transfer of one attachment's file: a local file to be sent to the server.
class AttachmentUploadTask : public AttachmentTransferTask<AttachmentUploadTaskState> {
public:
    using AttachmentTransferTask::AttachmentTransferTask;

    QString toString() const;
};
