#pragma once

#include "EngineEvent.h"

// A user marked text messages as read.
class TextMessagesMarkedAsReadEngineEvent : public EngineEvent {
public:
    explicit TextMessagesMarkedAsReadEngineEvent(qint64 readerUserId);

    qint64 readerUserId() const { return m_readerUserId; }

private:
    qint64 m_readerUserId;
};
