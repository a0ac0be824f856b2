/*
 * Prints an upload task through the shared base, under its own class name.
 */
#include "AttachmentUploadTask.h"

#include "StringUtil.h"

QString AttachmentUploadTask::toString() const
{
    return AttachmentTransferTask::toString(REDUV_SHORT_CLASS_NAME(AttachmentUploadTask));
}
