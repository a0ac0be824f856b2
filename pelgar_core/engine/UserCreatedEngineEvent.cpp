/*
 * Tags the event UserCreated and carries the new user's id.
 */
#include "UserCreatedEngineEvent.h"

UserCreatedEngineEvent::UserCreatedEngineEvent(qint64 userId)
    : EngineEvent(EngineEventType::UserCreated)
    , m_userId(userId)
{
}
