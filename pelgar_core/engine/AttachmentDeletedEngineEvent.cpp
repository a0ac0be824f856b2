/*
 * Carries two ids alone, so reading it needs no lookup of the attachment.
 */
#include "AttachmentDeletedEngineEvent.h"

AttachmentDeletedEngineEvent::AttachmentDeletedEngineEvent(qint64 attachmentId, qint64 textMessageId)
    : EngineEvent(EngineEventType::AttachmentDeleted)
    , m_attachmentId(attachmentId)
    , m_textMessageId(textMessageId)
{
}
