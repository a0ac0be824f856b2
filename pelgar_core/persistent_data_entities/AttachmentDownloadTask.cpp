/*
 * Prints a download task through the shared base, under its own class name.
 */
#include "AttachmentDownloadTask.h"

#include "StringUtil.h"

QString AttachmentDownloadTask::toString() const
{
    return AttachmentTransferTask::toString(REDUV_SHORT_CLASS_NAME(AttachmentDownloadTask));
}
