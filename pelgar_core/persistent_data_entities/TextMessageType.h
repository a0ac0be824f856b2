#pragma once

#include "Enumeration.h"

class TextMessageType : public Enumeration<TextMessageType, qint16> {
public:
    enum Value : qint16 {
        Regular = 0,
        Issue = 256,
        Meeting = 512,
    };

    TextMessageType(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<TextMessageType, qint16>;
    static const EnumerationTable& table();
};
