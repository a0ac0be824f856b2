/*
 * Fills an update event with the new and the previous state of one task and renders both for log
 * lines. The type passed to the base is what listeners use to pick the class to cast to.
 */
#include "AttachmentUploadTaskUpdatedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

// Both parameters have the same type, so a swapped pair compiles unnoticed: the new task goes
// first, the old one second.
AttachmentUploadTaskUpdatedEngineEvent::AttachmentUploadTaskUpdatedEngineEvent(
    const AttachmentUploadTask& attachmentUploadTask, const AttachmentUploadTask& oldAttachmentUploadTask)
    : EngineEvent(EngineEventType::AttachmentUploadTaskUpdated)
    , m_attachmentUploadTask(attachmentUploadTask)
    , m_oldAttachmentUploadTask(oldAttachmentUploadTask)
{
}

QString AttachmentUploadTaskUpdatedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(AttachmentUploadTaskUpdatedEngineEvent))
        .add(QStringLiteral("m_attachmentUploadTask.toString()"), m_attachmentUploadTask.toString())
        .add(QStringLiteral("m_oldAttachmentUploadTask.toString()"), m_oldAttachmentUploadTask.toString())
        .toString();
}
