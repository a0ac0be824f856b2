#pragma once

#include "StackFrame.h"

#include <QList>
#include <QtGlobal>

#include <functional>

class QString;

namespace execution_monitor_impl {

// What every per-thread monitor shares: the description of a fault, the crash text, its
// delivery to the crash-report callback and the end of the process.
class ExecutionMonitorImpl {
public:
    // The platform-neutral codes of the faults a guarded thread can report.
    enum ExceptionCode : quint32 {
        DatatypeMisalignment = 0x80000002,
        Breakpoint = 0x80000003,
        SingleStep = 0x80000004,
        AccessViolation = 0xC0000005,
        InPageError = 0xC0000006,
        IllegalInstruction = 0xC000001D,
        NoncontinuableException = 0xC0000025,
        InvalidDisposition = 0xC0000026,
        ArrayBoundsExceeded = 0xC000008C,
        FltDenormalOperand = 0xC000008D,
        FltDivideByZero = 0xC000008E,
        FltInexactResult = 0xC000008F,
        FltInvalidOperation = 0xC0000090,
        FltOverflow = 0xC0000091,
        FltStackCheck = 0xC0000092,
        FltUnderflow = 0xC0000093,
        IntDivideByZero = 0xC0000094,
        IntOverflow = 0xC0000095,
        PrivInstruction = 0xC0000096,
        StackOverflow = 0xC00000FD,
    };

    virtual ~ExecutionMonitorImpl();

    // Builds the crash text of the calling (faulting) thread, delivers it and ends the
    // process. context: the machine context of the fault (a ucontext_t), or null to walk
    // the caller's own stack. The caller has claimed the crash path.
    [[noreturn]] static void onUnhandledException(const QString& errorText, const void* context);

    // Lets only the first thread that fails through the crash path: true for it. Any other
    // thread waits here until the process ends. False when the calling thread already owns
    // the crash path (a failure inside it), which must then end the process at once.
    static bool claimCrashPath();
    // True while a thread is on the crash path.
    static bool isCrashPathClaimed();

    // "Unknown exception." for a code outside the table.
    static QString exceptionCodeText(quint32 code);

    // Ends the process at once, by SIGABRT: no destructor, exit handler or log flush runs,
    // and no further report is written.
    [[noreturn]] static void terminateProcess();

    static void setCrashReportCallback(const std::function<void(const QString&)>& callback);

    // modules: one line per module of the call stack, with its load address; left out when
    // empty.
    static QString crashText(const QString& errorText, const QString& threadName, const QString& callStack,
        const QString& modules = QString());
    // "module - load address 0x...", one line per distinct module of the frames, in the order
    // of their first frame.
    static QString modulesText(const QList<StackFrame>& frames);
    // "Main Thread" on the application's thread, otherwise the thread's object name.
    static QString currentThreadName();
};

} // namespace execution_monitor_impl
