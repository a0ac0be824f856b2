#pragma once

#include "ExecutionMonitorImpl.h"

#include <QtGlobal>

#include <csignal>

namespace execution_monitor_impl {

// The monitor of one thread. While it exists, a fault signal on its thread is reported
// and ends the process; the thread has its own alternate signal stack, so a fault that
// used up the thread's stack is reported too.
class ExecutionMonitorImplLinux : public ExecutionMonitorImpl {
public:
    ExecutionMonitorImplLinux();
    ~ExecutionMonitorImplLinux() override;
    ExecutionMonitorImplLinux(const ExecutionMonitorImplLinux&) = delete;
    ExecutionMonitorImplLinux& operator=(const ExecutionMonitorImplLinux&) = delete;

    // Gives the calling thread its monitor on first call, which lives until the thread
    // ends; installs the process-wide signal handler once.
    static void ensureForCurrentThread();

    // The exception code of a fault signal and its si_code; inStackGuard: a SIGSEGV whose
    // address lies in the guard area below the thread's stack.
    static quint32 exceptionCodeOfSignal(int signalNumber, int signalCode, bool inStackGuard);

    bool isStackGuardAddress(quintptr address) const;

private:
    static void installSignalHandler();
    static void onFaultSignal(int signalNumber, siginfo_t* info, void* context);

    ExecutionMonitorImplLinux* m_previous = nullptr;
    void* m_altStackMapping = nullptr;
    size_t m_altStackMappingSize = 0;
    stack_t m_previousAltStack{};
    quintptr m_stackLow = 0;
    quintptr m_stackGuardSize = 0;
};

}  // namespace execution_monitor_impl
