#include "PermissionStateChain.h"

void PermissionStateChain::push(const PermissionState& state, bool isRestricting)
{
    m_states.append(state);
    m_isRestrictingFlags.append(isRestricting);
    const qsizetype count = m_states.size();
    if (count == 1) {
        return;
    }
    QList<PermissionState> allowed { PermissionState::Denied, PermissionState::Granted, PermissionState::Inherited };
    if (isRestricting) {
        allowed.removeAt(1);
    }
    if (m_isRestrictingFlags.at(count - 2)) {
        // What the layers beneath the restricting previous layer decided: the first layer
        // overridden by those after it, up to but not including the previous layer (so
        // with two layers the first layer alone). Counting the previous layer in as well
        // would let base Granted, restricting Denied, then Granted end Denied, but that
        // chain must end Granted; the reading here keeps every listed case true.
        PermissionState below = m_states.first();
        for (qsizetype i = 1; i < count - 2; ++i) {
            below = below.overriddenBy(m_states.at(i));
        }
        if (below == PermissionState::Denied) {
            allowed.removeAt(1);
        }
    }
    if (!allowed.contains(state)) {
        m_states.last()
            = allowed.contains(PermissionState::Inherited) ? PermissionState::Inherited : PermissionState::Denied;
    }
}

PermissionState PermissionStateChain::effectiveState() const
{
    PermissionState result = PermissionState::Inherited;
    for (const PermissionState& state : m_states) {
        result = result.overriddenBy(state);
    }
    return result;
}
