#pragma once

#include "EngineEvent.h"

// A deleted attachment and the message it belonged to; the file store drops its file.
class AttachmentDeletedEngineEvent : public EngineEvent {
public:
    AttachmentDeletedEngineEvent(qint64 attachmentId, qint64 textMessageId);

    qint64 attachmentId() const { return m_attachmentId; }
    qint64 textMessageId() const { return m_textMessageId; }

private:
    qint64 m_attachmentId;
    qint64 m_textMessageId;
};
