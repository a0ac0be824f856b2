#pragma once

#include "Enumeration.h"

// Why a call, or the ringing of one session, ended.
class CallEndReason : public Enumeration<CallEndReason, qint32> {
public:
    enum Value : qint32 {
        Failed = 0,
        RemoteEnded = 1,
        Canceled = 2,
        Declined = 3,
        AnsweredElsewhere = 4,
        DeclinedElsewhere = 5,
        Unanswered = 6,
    };

    CallEndReason(Value value = Failed)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<CallEndReason, qint32>;
    static const EnumerationTable& table();
};
