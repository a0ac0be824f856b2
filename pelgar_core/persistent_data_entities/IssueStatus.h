#pragma once

#include "Enumeration.h"
#include "FlatSet.h"

#include <QHashFunctions>

class IssueStatus : public Enumeration<IssueStatus> {
public:
    enum Value : quint8 {
        Backlog = 1,
        ToDo = 2,
        InProgress = 3,
        ToVerify = 4,
        Done = 5,
        Declined = 7,
    };

    IssueStatus(Value value)
        : Enumeration(value)
    {
    }

    // Every defined value, ascending, built once.
    static const FlatSet<IssueStatus>& values();

private:
    friend class Enumeration<IssueStatus>;
    static const EnumerationTable& table();
};

// Issue charts group their issues in a hash keyed by status.
inline size_t qHash(IssueStatus status, size_t seed = 0)
{
    return qHash(int(status.value()), seed);
}
