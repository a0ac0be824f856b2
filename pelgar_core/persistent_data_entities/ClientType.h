/*
 * Defines the kinds of client as an enumeration whose zero value is Unknown.
 */
#pragma once

#include "Enumeration.h"

class ClientType : public Enumeration<ClientType> {
public:
    enum Value : quint8 {
        Unknown = 0,
        Windows = 1,
        MacOS = 2,
        LinuxDesktop = 3,
        Android = 4,
        iOS = 5,
        Web = 6,
    };

    ClientType(Value value)
        : Enumeration(value)
    {
    }

    bool isMobile() const;

private:
    /* Lets the base class reach the private table(). */
    friend class Enumeration<ClientType>;
    static const EnumerationTable& table();
};
