#pragma once

#include "Enumeration.h"

class UserStatus : public Enumeration<UserStatus> {
public:
    enum Value : quint8 {
        Active = 0,
        Suspended = 1,
        DeletionInProgress = 2,
    };

    UserStatus(Value value)
        : Enumeration(value)
    {
    }

    // Whether an account in this state may be put into the new state.
    bool isTransitionAllowed(Value newValue) const;

private:
    friend class Enumeration<UserStatus>;
    static const EnumerationTable& table();
};
