/*
 * Builds the event around the removed upload task and renders it as text.
 */
#include "AttachmentUploadTaskDeletedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

AttachmentUploadTaskDeletedEngineEvent::AttachmentUploadTaskDeletedEngineEvent(
    const AttachmentUploadTask& deletedAttachmentUploadTask)
    : EngineEvent(EngineEventType::AttachmentUploadTaskDeleted)
    , m_deletedAttachmentUploadTask(deletedAttachmentUploadTask)
{
}

// Prints the task through its own toString(), under a label written by hand that has to follow a
// rename of the member.
QString AttachmentUploadTaskDeletedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(AttachmentUploadTaskDeletedEngineEvent))
        .add(QStringLiteral("m_deletedAttachmentUploadTask.toString()"), m_deletedAttachmentUploadTask.toString())
        .toString();
}
