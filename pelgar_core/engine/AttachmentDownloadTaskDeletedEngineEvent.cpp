/*
 * Builds the event around the removed task and renders it as text.
 */
#include "AttachmentDownloadTaskDeletedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

AttachmentDownloadTaskDeletedEngineEvent::AttachmentDownloadTaskDeletedEngineEvent(
    const AttachmentDownloadTask& deletedAttachmentDownloadTask)
    : EngineEvent(EngineEventType::AttachmentDownloadTaskDeleted)
    , m_deletedAttachmentDownloadTask(deletedAttachmentDownloadTask)
{
}

// Prints the full task and not just an id. The label repeats the member's name by hand, so rename
// both together.
QString AttachmentDownloadTaskDeletedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(AttachmentDownloadTaskDeletedEngineEvent))
        .add(QStringLiteral("m_deletedAttachmentDownloadTask.toString()"), m_deletedAttachmentDownloadTask.toString())
        .toString();
}
