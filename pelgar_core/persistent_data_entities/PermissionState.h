#pragma once

#include "Enumeration.h"

class PermissionState : public Enumeration<PermissionState> {
public:
    enum Value : quint8 {
        Denied = 0,
        Granted = 1,
        Inherited = 2,
    };

    PermissionState(Value value)
        : Enumeration(value)
    {
    }

    // The other state, unless it is Inherited: a layer without an opinion keeps the one below.
    PermissionState overriddenBy(const PermissionState& other) const;

private:
    friend class Enumeration<PermissionState>;
    static const EnumerationTable& table();
};
