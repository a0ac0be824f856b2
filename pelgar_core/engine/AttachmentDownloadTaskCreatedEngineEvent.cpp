/*
 * Builds the event from a task and the attachment it is for, and renders both as text.
 */
#include "AttachmentDownloadTaskCreatedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

AttachmentDownloadTaskCreatedEngineEvent::AttachmentDownloadTaskCreatedEngineEvent(
    const AttachmentDownloadTask& attachmentDownloadTask, const Attachment& attachment)
    : EngineEvent(EngineEventType::AttachmentDownloadTaskCreated)
    , m_attachmentDownloadTask(attachmentDownloadTask)
    , m_attachment(attachment)
{
}

// Nests the text of both members under labels that spell out the expressions printed. The labels
// are plain strings, so renaming a member does not update them.
QString AttachmentDownloadTaskCreatedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(AttachmentDownloadTaskCreatedEngineEvent))
        .add(QStringLiteral("m_attachmentDownloadTask.toString()"), m_attachmentDownloadTask.toString())
        .add(QStringLiteral("m_attachment.toString()"), m_attachment.toString())
        .toString();
}
