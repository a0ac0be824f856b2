#include "ExecutionMonitorImplLinux.h"

#include "StackWalkerImplLinux.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace execution_monitor_impl {

namespace {

// Read by the signal handler: a plain pointer, so the access needs no initialisation.
thread_local ExecutionMonitorImplLinux* t_activeMonitor = nullptr;
thread_local std::unique_ptr<ExecutionMonitorImplLinux> t_ownedMonitor;

// The crash path logs and writes files, far more than a default signal stack holds.
constexpr size_t kAltStackSize = 1024 * 1024;
// A fault this far below the stack's low end still counts as an overflow: a frame larger
// than the guard page jumps over it.
constexpr quintptr kMinStackGuard = 64 * 1024;
// The crash path is not async-signal-safe and may block (a lock held by the faulting code);
// the process ends by this alarm then.
constexpr unsigned kCrashWatchdogSeconds = 10;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

}  // namespace

ExecutionMonitorImplLinux::ExecutionMonitorImplLinux()
{
    const size_t pageSize = size_t(::sysconf(_SC_PAGESIZE));
    // One inaccessible page below the alternate stack stops a runaway crash path from
    // writing into other memory.
    m_altStackMappingSize = kAltStackSize + pageSize;
    void* mapping = ::mmap(nullptr, m_altStackMappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                           -1, 0);
    if (mapping != MAP_FAILED) {
        ::mprotect(mapping, pageSize, PROT_NONE);
        stack_t altStack{};
        altStack.ss_sp = static_cast<char*>(mapping) + pageSize;
        altStack.ss_size = kAltStackSize;
        if (::sigaltstack(&altStack, &m_previousAltStack) == 0) {
            m_altStackMapping = mapping;
        } else {
            ::munmap(mapping, m_altStackMappingSize);
        }
    }

    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        void* stackAddress = nullptr;
        size_t stackSize = 0;
        size_t guardSize = 0;
        if (::pthread_attr_getstack(&attributes, &stackAddress, &stackSize) == 0) {
            m_stackLow = quintptr(stackAddress);
        }
        ::pthread_attr_getguardsize(&attributes, &guardSize);
        m_stackGuardSize = std::max<quintptr>(guardSize, kMinStackGuard);
        ::pthread_attr_destroy(&attributes);
    }

    m_previous = t_activeMonitor;
    t_activeMonitor = this;
}

ExecutionMonitorImplLinux::~ExecutionMonitorImplLinux()
{
    t_activeMonitor = m_previous;
    if (m_altStackMapping != nullptr) {
        ::sigaltstack(&m_previousAltStack, nullptr);
        ::munmap(m_altStackMapping, m_altStackMappingSize);
    }
}

void ExecutionMonitorImplLinux::ensureForCurrentThread()
{
    static std::once_flag installed;
    std::call_once(installed, &ExecutionMonitorImplLinux::installSignalHandler);
    if (!t_ownedMonitor) {
        t_ownedMonitor = std::make_unique<ExecutionMonitorImplLinux>();
    }
}

quint32 ExecutionMonitorImplLinux::exceptionCodeOfSignal(int signalNumber, int signalCode, bool inStackGuard)
{
    switch (signalNumber) {
    case SIGSEGV:
        return inStackGuard ? StackOverflow : AccessViolation;
    case SIGBUS:
        return signalCode == BUS_ADRALN ? DatatypeMisalignment : InPageError;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV:
            return IntDivideByZero;
        case FPE_INTOVF:
            return IntOverflow;
        case FPE_FLTDIV:
            return FltDivideByZero;
        case FPE_FLTOVF:
            return FltOverflow;
        case FPE_FLTUND:
            return FltUnderflow;
        case FPE_FLTRES:
            return FltInexactResult;
        case FPE_FLTINV:
            return FltInvalidOperation;
        case FPE_FLTSUB:
            return ArrayBoundsExceeded;
        default:
            return 0;
        }
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? PrivInstruction : IllegalInstruction;
    default:
        return 0;
    }
}

bool ExecutionMonitorImplLinux::isStackGuardAddress(quintptr address) const
{
    return m_stackLow != 0 && address < m_stackLow && address >= m_stackLow - std::min(m_stackLow, m_stackGuardSize);
}

void ExecutionMonitorImplLinux::installSignalHandler()
{
    StackWalkerImplLinux::prepare();
    // Filled before the first fault, which must not build the table.
    exceptionCodeText(0);

    struct sigaction action{};
    action.sa_sigaction = &ExecutionMonitorImplLinux::onFaultSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A fault inside the crash path ends the process with the default action.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kFaultSignals) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (int signalNumber : kFaultSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void ExecutionMonitorImplLinux::onFaultSignal(int signalNumber, siginfo_t* info, void* context)
{
    const ExecutionMonitorImplLinux* monitor = t_activeMonitor;
    if (monitor == nullptr) {
        // Not a guarded thread: the default action, as if no handler were installed. A
        // fault repeats on return; a sent signal is raised again.
        struct sigaction action{};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
        if (info->si_code <= 0) {
            ::raise(signalNumber);
        }
        return;
    }

    ::signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    ::alarm(kCrashWatchdogSeconds);

    // Only a fault of the processor carries an address.
    const bool inStackGuard =
        signalNumber == SIGSEGV && info->si_code > 0 && monitor->isStackGuardAddress(quintptr(info->si_addr));
    const quint32 code = exceptionCodeOfSignal(signalNumber, info->si_code, inStackGuard);
    onUnhandledException(exceptionCodeText(code), context);
}

}  // namespace execution_monitor_impl
