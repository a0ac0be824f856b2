/*
 * Stores the new attachment and then the old; both share one type, so argument order matters.
 */
#include "AttachmentUpdatedEngineEvent.h"

AttachmentUpdatedEngineEvent::AttachmentUpdatedEngineEvent(
    const Attachment& attachment, const Attachment& oldAttachment)
    : EngineEvent(EngineEventType::AttachmentUpdated)
    , m_attachment(attachment)
    , m_oldAttachment(oldAttachment)
{
}
