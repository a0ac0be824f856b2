#pragma once

#include "Attachment.h"
#include "EngineEvent.h"

// An attachment as written, with the attachment as stored before; its file stays.
class AttachmentUpdatedEngineEvent : public EngineEvent {
public:
    AttachmentUpdatedEngineEvent(const Attachment& attachment, const Attachment& oldAttachment);

    const Attachment& attachment() const { return m_attachment; }
    const Attachment& oldAttachment() const { return m_oldAttachment; }

private:
    Attachment m_attachment;
    Attachment m_oldAttachment;
};
