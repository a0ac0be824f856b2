#pragma once

#include "ExecutionMonitorImpl.h"

#include <QtGlobal>

#include <csignal>

namespace execution_monitor_impl {

// The monitor of one thread. While it exists, a fault signal on its thread is reported
// and ends the process; the thread has its own alternate signal stack, so a fault that
// used up the thread's stack is reported too. An abort (a failed assertion, std::terminate)
// on any thread is reported from the first guarded run on, and still ends the process by
// SIGABRT.
class ExecutionMonitorImplLinux : public ExecutionMonitorImpl {
public:
    ExecutionMonitorImplLinux();
    ~ExecutionMonitorImplLinux() override;
    ExecutionMonitorImplLinux(const ExecutionMonitorImplLinux&) = delete;
    ExecutionMonitorImplLinux& operator=(const ExecutionMonitorImplLinux&) = delete;

    // Gives the calling thread its monitor on first call, which lives until the thread
    // ends; installs the process-wide handlers once.
    static void ensureForCurrentThread();

    // The exception code of a fault signal and its si_code.
    static quint32 exceptionCodeOfSignal(int signalNumber, int signalCode, bool stackOverflow);

    // Whether a fault at faultAddress with the stack pointer saved at stackPointer used up
    // this thread's stack: the address lies in the guard area below the stack, or the stack
    // pointer has already passed the stack's low end (a frame larger than the guard).
    bool isStackOverflow(quintptr faultAddress, quintptr stackPointer) const;

    // The error text of an abort: the reason std::terminate was called for, which the
    // terminate handler keeps for it, or the message the C library left (a failed assertion,
    // a corrupted heap), or only that the program was aborted.
    static QString abortText();
    // The reason std::terminate is called for, from within the terminate handler.
    static QString terminateText();

private:
    static void installHandlers();
    static void onFaultSignal(int signalNumber, siginfo_t* info, void* context);
    static void onAbortSignal(int signalNumber, siginfo_t* info, void* context);
    static void onTerminate();
    static void startCrashWatchdog();

    ExecutionMonitorImplLinux* m_previous = nullptr;
    void* m_altStackMapping = nullptr;
    size_t m_altStackMappingSize = 0;
    stack_t m_previousAltStack {};
    quintptr m_stackLow = 0;
    quintptr m_stackGuardSize = 0;
};

} // namespace execution_monitor_impl
