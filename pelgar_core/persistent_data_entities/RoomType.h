/*
 * Defines a one-byte type for private and public rooms, with its table open to the base class.
 */
#pragma once

#include "Enumeration.h"

class RoomType : public Enumeration<RoomType> {
public:
    enum Value : quint8 {
        Private = 0,
        Public = 1,
    };

    /* Not explicit, so that RoomType::Private can initialise a RoomType directly, as in Room's
       member default. */
    RoomType(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<RoomType>;
    static const EnumerationTable& table();
};
