/*
 * Builds the event from the new and the former state of a task and prints both.
 */
#include "AttachmentDownloadTaskUpdatedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

// The new task comes first and the old one second. Both have the same type, so swapped arguments
// would compile unnoticed.
AttachmentDownloadTaskUpdatedEngineEvent::AttachmentDownloadTaskUpdatedEngineEvent(
    const AttachmentDownloadTask& attachmentDownloadTask, const AttachmentDownloadTask& oldAttachmentDownloadTask)
    : EngineEvent(EngineEventType::AttachmentDownloadTaskUpdated)
    , m_attachmentDownloadTask(attachmentDownloadTask)
    , m_oldAttachmentDownloadTask(oldAttachmentDownloadTask)
{
}

// Prints new before old, in the constructor's order.
QString AttachmentDownloadTaskUpdatedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(AttachmentDownloadTaskUpdatedEngineEvent))
        .add(QStringLiteral("m_attachmentDownloadTask.toString()"), m_attachmentDownloadTask.toString())
        .add(QStringLiteral("m_oldAttachmentDownloadTask.toString()"), m_oldAttachmentDownloadTask.toString())
        .toString();
}
