#pragma once

#include "Enumeration.h"

class TextMessagePriority : public Enumeration<TextMessagePriority> {
public:
    enum Value : quint8 {
        Blocker = 0,
        Critical = 1,
        High = 2,
        Normal = 3,
        Low = 4,
        Trivial = 5,
    };

    TextMessagePriority(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<TextMessagePriority>;
    static const EnumerationTable& table();
};
