/*
 * Copies both user states into the event, so it outlives the caller's objects.
 */
#include "UserUpdatedEngineEvent.h"

UserUpdatedEngineEvent::UserUpdatedEngineEvent(const User& user, const User& oldUser)
    : EngineEvent(EngineEventType::UserUpdated)
    , m_user(user)
    , m_oldUser(oldUser)
{
}
