#pragma once

#include "StackWalkerImpl.h"

#include <QtGlobal>

namespace execution_monitor_impl {

// Walks the calling thread's stack with the C library's unwinder and names frames through
// the dynamic symbol tables, so only exported functions get a name (every executable that
// links the monitor exports its symbols for that; the report's module list serves addr2line
// for the others).
class StackWalkerImplLinux : public StackWalkerImpl {
public:
    // context: the ucontext_t of a fault, whose frame then comes first; null walks from the
    // caller of walk.
    explicit StackWalkerImplLinux(const void* context);

    QList<StackFrame> walk(int skip, int maximum) override;

    // Loads the unwinder and notes the executable's path; the unwinder's first use
    // allocates, which must not wait for the first crash.
    static void prepare();

    // The frame of one code address; a return address is looked up one byte back, so a call
    // that ends its function is not attributed to the next one.
    static StackFrame resolve(quint64 address, bool isReturnAddress);

private:
    bool m_hasContext = false;
    quint64 m_programCounter = 0;
};

} // namespace execution_monitor_impl
