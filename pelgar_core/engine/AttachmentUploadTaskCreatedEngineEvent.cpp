/*
 * Builds the event from an upload task and its attachment, and renders both as text.
 */
#include "AttachmentUploadTaskCreatedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

AttachmentUploadTaskCreatedEngineEvent::AttachmentUploadTaskCreatedEngineEvent(
    const AttachmentUploadTask& attachmentUploadTask, const Attachment& attachment)
    : EngineEvent(EngineEventType::AttachmentUploadTaskCreated)
    , m_attachmentUploadTask(attachmentUploadTask)
    , m_attachment(attachment)
{
}

// Relies on the toString() of both records, so what they print appears here too. The task comes
// first, as in the constructor.
QString AttachmentUploadTaskCreatedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(AttachmentUploadTaskCreatedEngineEvent))
        .add(QStringLiteral("m_attachmentUploadTask.toString()"), m_attachmentUploadTask.toString())
        .add(QStringLiteral("m_attachment.toString()"), m_attachment.toString())
        .toString();
}
