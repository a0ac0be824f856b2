#pragma once

#include "PermissionState.h"

// One merge of one permission: the layers from the most general to the most specific,
// each stored as adjusted when pushed, with its restricting flag.
class PermissionStateChain {
public:
    void push(const PermissionState& state, bool isRestricting);
    // The last stored state that is not Inherited, or Inherited.
    PermissionState effectiveState() const;

private:
    QList<PermissionState> m_states;
    QList<bool> m_isRestrictingFlags;
};
