/*
 * Carries only the account's id, set at construction, and none of its data.
 */
#pragma once

#include "EngineEvent.h"

// A new user account.
class UserCreatedEngineEvent : public EngineEvent {
public:
    explicit UserCreatedEngineEvent(qint64 userId);

    qint64 userId() const { return m_userId; }

private:
    qint64 m_userId;
};
