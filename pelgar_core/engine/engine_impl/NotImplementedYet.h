#pragma once

namespace engine_impl {

// Marks a sub-engine operation that is still to be written: one critical line naming it;
// the operation writes nothing, emits nothing and gives a null or empty result.
void logNotImplementedYet(const char* function);

} // namespace engine_impl
