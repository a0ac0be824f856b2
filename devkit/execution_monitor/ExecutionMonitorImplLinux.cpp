#include "ExecutionMonitorImplLinux.h"

#include "StackWalkerImplLinux.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

namespace execution_monitor_impl {

namespace {

// Read by the signal handler: a plain pointer, so the access needs no initialisation.
thread_local ExecutionMonitorImplLinux* t_activeMonitor = nullptr;
thread_local std::unique_ptr<ExecutionMonitorImplLinux> t_ownedMonitor;
// Why std::terminate was called on this thread, kept for the abort that follows.
thread_local QString* t_terminateText = nullptr;

// The crash path logs and writes files, far more than a default signal stack holds.
constexpr size_t kAltStackSize = 1024 * 1024;
// A fault this far below the stack's low end still counts as an overflow: a frame larger
// than the guard page jumps over it.
constexpr quintptr kMinStackGuard = 64 * 1024;
// The kernel keeps this much free below a growing main-thread stack (its default guard gap).
constexpr quintptr kKernelStackGuardGap = 1024 * 1024;
// The crash path is not async-signal-safe and may block (a lock held by the faulting code);
// the process ends by this alarm then.
constexpr unsigned kCrashWatchdogSeconds = 10;

constexpr int kFaultSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL };

std::terminate_handler g_previousTerminateHandler = nullptr;

// The C library keeps the message of a failed assertion or of a detected heap corruption
// here before it aborts, for debuggers; looked up once, as the crash path must not.
struct CLibraryAbortMessage {
    unsigned int size;
    char text[1];
};
CLibraryAbortMessage* const* g_cLibraryAbortMessage = nullptr;

quintptr savedStackPointer(const void* context)
{
#if defined(__x86_64__)
    return context == nullptr ? 0 : quintptr(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#else
    Q_UNUSED(context);
    return 0;
#endif
}

QString demangledTypeName(const std::type_info* type)
{
    if (type == nullptr) {
        return QString();
    }
    int status = 0;
    char* text = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && text != nullptr ? text : type->name());
    std::free(text);
    return name;
}

} // namespace

ExecutionMonitorImplLinux::ExecutionMonitorImplLinux()
{
    const size_t pageSize = size_t(::sysconf(_SC_PAGESIZE));
    // Inaccessible areas around the alternate stack: the page below stops a runaway crash
    // path from writing into other memory; the area above stops a large frame of a thread
    // stack that may lie just above from writing into this one unnoticed.
    const size_t topGuardSize = kMinStackGuard;
    m_altStackMappingSize = pageSize + kAltStackSize + topGuardSize;
    void* mapping = ::mmap(
        nullptr, m_altStackMappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping != MAP_FAILED) {
        ::mprotect(mapping, pageSize, PROT_NONE);
        ::mprotect(static_cast<char*>(mapping) + pageSize + kAltStackSize, topGuardSize, PROT_NONE);
        stack_t altStack {};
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
        // Without a stack size limit the C library takes the main thread's stack down to the
        // mapping below it, while the kernel stops growing it a guard gap earlier.
        rlimit stackLimit {};
        if (::gettid() == ::getpid() && ::getrlimit(RLIMIT_STACK, &stackLimit) == 0
            && stackLimit.rlim_cur == RLIM_INFINITY && m_stackLow != 0) {
            m_stackLow += kKernelStackGuardGap;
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
    std::call_once(installed, &ExecutionMonitorImplLinux::installHandlers);
    if (!t_ownedMonitor) {
        t_ownedMonitor = std::make_unique<ExecutionMonitorImplLinux>();
    }
}

quint32 ExecutionMonitorImplLinux::exceptionCodeOfSignal(int signalNumber, int signalCode, bool stackOverflow)
{
    switch (signalNumber) {
    case SIGSEGV:
        return stackOverflow ? StackOverflow : AccessViolation;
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

bool ExecutionMonitorImplLinux::isStackOverflow(quintptr faultAddress, quintptr stackPointer) const
{
    if (m_stackLow == 0) {
        return false;
    }
    const bool inGuard
        = faultAddress < m_stackLow && faultAddress >= m_stackLow - std::min(m_stackLow, m_stackGuardSize);
    return inGuard || (stackPointer != 0 && stackPointer < m_stackLow);
}

QString ExecutionMonitorImplLinux::abortText()
{
    if (t_terminateText != nullptr) {
        return *t_terminateText;
    }
    const CLibraryAbortMessage* message = g_cLibraryAbortMessage != nullptr ? *g_cLibraryAbortMessage : nullptr;
    // The size is that of the whole mapped record, a page or a few.
    if (message != nullptr && message->size > sizeof(CLibraryAbortMessage) && message->size <= 1024 * 1024) {
        const size_t room = message->size - offsetof(CLibraryAbortMessage, text);
        const QString text = QString::fromLocal8Bit(message->text, qsizetype(::strnlen(message->text, room))).trimmed();
        if (!text.isEmpty()) {
            return QStringLiteral("The program was aborted: ") + text;
        }
    }
    return QStringLiteral("The program was aborted.");
}

QString ExecutionMonitorImplLinux::terminateText()
{
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        return QStringLiteral("The program was terminated without an active exception.");
    }
    const QString prefix = QStringLiteral("The program was terminated by an uncaught exception of type ")
        + demangledTypeName(abi::__cxa_current_exception_type());
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return prefix + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
    }
    return prefix + QLatin1Char('.');
}

void ExecutionMonitorImplLinux::installHandlers()
{
    StackWalkerImplLinux::prepare();
    // Filled before the first fault, which must not build the table.
    exceptionCodeText(0);
    g_cLibraryAbortMessage = static_cast<CLibraryAbortMessage* const*>(::dlsym(RTLD_DEFAULT, "__abort_msg"));

    struct sigaction action { };
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A fault inside the crash path ends the process with the default action.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kFaultSignals) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    sigaddset(&action.sa_mask, SIGABRT);
    action.sa_sigaction = &ExecutionMonitorImplLinux::onFaultSignal;
    for (int signalNumber : kFaultSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    action.sa_sigaction = &ExecutionMonitorImplLinux::onAbortSignal;
    ::sigaction(SIGABRT, &action, nullptr);
    g_previousTerminateHandler = std::set_terminate(&ExecutionMonitorImplLinux::onTerminate);
}

void ExecutionMonitorImplLinux::onFaultSignal(int signalNumber, siginfo_t* info, void* context)
{
    const ExecutionMonitorImplLinux* monitor = t_activeMonitor;
    if (monitor == nullptr && !isCrashPathClaimed()) {
        // Not a guarded thread: the default action, as if no handler were installed. A
        // fault repeats on return; a sent signal is raised again.
        struct sigaction action { };
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
        if (info->si_code <= 0) {
            ::raise(signalNumber);
        }
        return;
    }
    // Only the first failing thread reports; any other waits here for the end.
    if (!claimCrashPath()) {
        terminateProcess();
    }
    startCrashWatchdog();
    // Only a fault of the processor carries an address.
    const bool stackOverflow = signalNumber == SIGSEGV && info->si_code > 0 && monitor != nullptr
        && monitor->isStackOverflow(quintptr(info->si_addr), savedStackPointer(context));
    onUnhandledException(exceptionCodeText(exceptionCodeOfSignal(signalNumber, info->si_code, stackOverflow)), context);
}

void ExecutionMonitorImplLinux::onAbortSignal(int, siginfo_t*, void* context)
{
    // A second abort while the crash path runs, its own included, ends the process at once.
    if (!claimCrashPath()) {
        terminateProcess();
    }
    startCrashWatchdog();
    onUnhandledException(abortText(), context);
}

void ExecutionMonitorImplLinux::onTerminate()
{
    if (!isCrashPathClaimed() && t_terminateText == nullptr) {
        try {
            t_terminateText = new QString(terminateText());
        } catch (...) {
            // The abort is reported without its reason.
        }
    }
    // The standard library's handler prints the exception to standard error and aborts.
    if (g_previousTerminateHandler != nullptr) {
        g_previousTerminateHandler();
    }
    std::abort();
}

void ExecutionMonitorImplLinux::startCrashWatchdog()
{
    ::signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    ::alarm(kCrashWatchdogSeconds);
}

} // namespace execution_monitor_impl
