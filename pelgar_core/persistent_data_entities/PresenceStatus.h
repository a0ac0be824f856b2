/*
 * Defines a one-byte status type whose name table stays private and is open to the Enumeration
 * base through friendship.
 */
#pragma once

#include "Enumeration.h"

class PresenceStatus : public Enumeration<PresenceStatus> {
public:
    enum Value : quint8 {
        Undefined = 0,
        Offline = 1,
        Available = 2,
        Away = 3,
        /* The numbers skip 4, so a loop from 0 to 7 would meet a value with no name. */
        BusyWorking = 5,
        Sleeping = 6,
        BusyMeeting = 7,
    };

    PresenceStatus(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<PresenceStatus>;
    static const EnumerationTable& table();
};
