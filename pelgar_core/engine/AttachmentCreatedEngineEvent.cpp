/*
 * Tags the event as AttachmentCreated and stores the new record in it.
 */
#include "AttachmentCreatedEngineEvent.h"

AttachmentCreatedEngineEvent::AttachmentCreatedEngineEvent(const Attachment& attachment)
    : EngineEvent(EngineEventType::AttachmentCreated)
    , m_attachment(attachment)
{
}
