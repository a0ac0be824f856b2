/*
 * Declares an event that carries the whole attachment, so a receiver need not look it up.
 */
#pragma once

#include "Attachment.h"
#include "EngineEvent.h"

// A new attachment record.
class AttachmentCreatedEngineEvent : public EngineEvent {
public:
    explicit AttachmentCreatedEngineEvent(const Attachment& attachment);

    const Attachment& attachment() const { return m_attachment; }

private:
    Attachment m_attachment;
};
