#pragma once

#include "EngineEvent.h"
#include "User.h"

// A user as written, with the user as stored before.
class UserUpdatedEngineEvent : public EngineEvent {
public:
    UserUpdatedEngineEvent(const User& user, const User& oldUser);

    const User& user() const { return m_user; }
    const User& oldUser() const { return m_oldUser; }

private:
    User m_user;
    User m_oldUser;
};
