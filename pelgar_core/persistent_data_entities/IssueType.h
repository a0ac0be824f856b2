/*
 * Defines the kinds of issue as one-byte numbers from 1 to 7, so zero is not a defined type.
 */
#pragma once

#include "Enumeration.h"
#include "FlatSet.h"

class IssueType : public Enumeration<IssueType> {
public:
    enum Value : quint8 {
        Task = 1,
        Subtask = 2,
        Bug = 3,
        Epic = 4,
        Story = 5,
        FeatureRequest = 6,
        MergeRequest = 7,
    };

    IssueType(Value value)
        : Enumeration(value)
    {
    }

    // Every defined value, ascending, built once.
    static const FlatSet<IssueType>& values();

private:
    // Lets the base class reach the private table().
    friend class Enumeration<IssueType>;
    static const EnumerationTable& table();
};
