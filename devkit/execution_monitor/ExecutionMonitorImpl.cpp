/*
 * Turns a fault into a text report and then ends the process. claimCrashPath lets a single thread
 * through and parks the others; onUnhandledException walks the stack from the fault's context,
 * puts the report together with the text helpers and gives it to the callback, or to the log when
 * none is set. The callback and the owner of the crash path are shared by the whole process, and a
 * claim is never given back.
 */
#include "ExecutionMonitorImpl.h"

#include "StackWalkerImplLinux.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QString>
#include <QThread>

#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace execution_monitor_impl {

namespace {

// A function-local static is built on first use, so a callback can be set even while other globals
// are still being initialised.
std::function<void(const QString&)>& crashReportCallback()
{
    static std::function<void(const QString&)> callback;
    return callback;
}

// Bounds the report when the stack is very deep, as after runaway recursion.
constexpr int kMaxCallStackFrames = 150;

// The kernel id of the thread on the crash path; 0 while there is none.
std::atomic<pid_t> g_crashPathOwner { 0 };

} // namespace

ExecutionMonitorImpl::~ExecutionMonitorImpl() = default;

// Does not return: whether the report succeeds or throws, control reaches terminateProcess().
void ExecutionMonitorImpl::onUnhandledException(const QString& errorText, const void* context)
{
    try {
        QList<StackFrame> frames;
        {
            // The inner scope destroys the walker before the text is built and the callback runs;
            // only the frames are kept.
            StackWalkerImplLinux walker(context);
            frames = walker.walk(0, kMaxCallStackFrames);
        }
        const QString text
            = crashText(errorText, currentThreadName(), StackWalkerImpl::framesText(frames), modulesText(frames));
        const std::function<void(const QString&)>& callback = crashReportCallback();
        if (!callback) {
            qCritical() << text;
        } else {
            callback(text);
        }
    } catch (...) {
        // The process ends all the same, possibly without a report.
    }
    terminateProcess();
}

// Returns true to the first thread and false to that same thread if it faults again while
// reporting; any other thread never returns. If thread 101 claims first, a second fault on 101
// gives false, while thread 102 stays in the loop. The loop is needed because pause() returns
// after each handled signal.
bool ExecutionMonitorImpl::claimCrashPath()
{
    const pid_t self = ::gettid();
    pid_t owner = 0;
    // On failure the exchange writes the current owner into "owner", which the next test relies
    // on. Zero can mean "free" because no thread has the id 0.
    if (g_crashPathOwner.compare_exchange_strong(owner, self)) {
        return true;
    }
    if (owner == self) {
        return false;
    }
    // Another thread reports and ends the process; this one must not go back to the code
    // that failed.
    for (;;) {
        ::pause();
    }
}

// Only looks and claims nothing. It is true for the owner as well as for other threads.
bool ExecutionMonitorImpl::isCrashPathClaimed()
{
    return g_crashPathOwner.load() != 0;
}

QString ExecutionMonitorImpl::exceptionCodeText(quint32 code)
{
    // Built on the first call and reused afterwards.
    static const QHash<quint32, QString> texts {
        { DatatypeMisalignment,
            QStringLiteral("The thread tried to read or write data that is misaligned on hardware that does not "
                           "provide alignment.") },
        { Breakpoint, QStringLiteral("A breakpoint was encountered.") },
        { SingleStep,
            QStringLiteral("A trace trap or other single-instruction mechanism signaled that one instruction has been "
                           "executed.") },
        { AccessViolation,
            QStringLiteral("The thread tried to read from or write to a virtual address that it does not have "
                           "appropriate access to.") },
        { InPageError,
            QStringLiteral("The thread tried to access a page that was not present and the system could not load the "
                           "page.") },
        { IllegalInstruction, QStringLiteral("The thread tried to execute an invalid instruction.") },
        { NoncontinuableException,
            QStringLiteral("The thread tried to continue execution after a noncontinuable exception occurred.") },
        { InvalidDisposition,
            QStringLiteral("An exception handler returned an invalid disposition to the exception dispatcher.") },
        { ArrayBoundsExceeded, QStringLiteral("The thread tried to access an array element that is out of bounds.") },
        { FltDenormalOperand, QStringLiteral("An operand in a floating-point operation is denormal.") },
        { FltDivideByZero,
            QStringLiteral("The thread tried to divide a floating-point value by a floating-point divisor of zero.") },
        { FltInexactResult,
            QStringLiteral("The result of a floating-point operation cannot be represented exactly as a decimal "
                           "fraction.") },
        { FltInvalidOperation, QStringLiteral("Invalid floating-point operation.") },
        { FltOverflow, QStringLiteral("Floating-point operation overflow.") },
        { FltStackCheck,
            QStringLiteral("The stack overflowed or underflowed as the result of a floating-point operation.") },
        { FltUnderflow, QStringLiteral("Floating-point operation underflow.") },
        { IntDivideByZero,
            QStringLiteral("The thread tried to divide an integer value by an integer divisor of zero.") },
        { IntOverflow, QStringLiteral("Integer operation overflow.") },
        { PrivInstruction,
            QStringLiteral("The thread tried to execute an instruction whose operation is not allowed in the current "
                           "machine mode.") },
        { StackOverflow, QStringLiteral("The thread used up its stack.") },
    };
    // A code without an entry still yields a sentence, so the report never has an empty reason.
    return texts.value(code, QStringLiteral("Unknown exception."));
}

void ExecutionMonitorImpl::terminateProcess()
{
    // The monitor's own abort handler must not take this end for another failure.
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGABRT, &action, nullptr);
    // abort() takes effect even if SIGABRT is blocked, and it runs no static destructors or exit
    // handlers, which could touch damaged state.
    std::abort();
}

// The copy is made before the stored callback is touched, so an exception while copying leaves the
// old one in place. After the swap the old callback is destroyed with the local. An empty function
// brings back plain logging.
void ExecutionMonitorImpl::setCrashReportCallback(const std::function<void(const QString&)>& callback)
{
    std::function<void(const QString&)> copy(callback);
    crashReportCallback().swap(copy);
}

// The parts are joined by concatenation, so a percent sign in a name or frame is kept as it is.
// The modules section is dropped together with its heading when there are none.
QString ExecutionMonitorImpl::crashText(
    const QString& errorText, const QString& threadName, const QString& callStack, const QString& modules)
{
    QString text = QStringLiteral("Unable to continue because of a hardware or system error:\n\n\"") + errorText
        + QStringLiteral("\"\n\nThread: ") + threadName + QStringLiteral("\n\nCall stack:\n") + callStack
        + QStringLiteral("\n\n");
    if (!modules.isEmpty()) {
        text += QStringLiteral("Modules:\n") + modules + QStringLiteral("\n\n");
    }
    return text + QStringLiteral("Sorry, but this error is unrecoverable, application will be closed.");
}

// Lists each module once, in the order of first appearance, and skips frames without a module
// name: frames from a, b, a and an unnamed one give two lines.
QString ExecutionMonitorImpl::modulesText(const QList<StackFrame>& frames)
{
    QStringList modules;
    QStringList lines;
    for (const StackFrame& frame : frames) {
        if (frame.module().isEmpty() || modules.contains(frame.module())) {
            continue;
        }
        modules.append(frame.module());
        // The address is padded to 16 hex digits: 0x400000 is printed as 0x0000000000400000.
        lines.append(frame.module() + QStringLiteral(" - load address 0x")
            + QStringLiteral("%1").arg(frame.moduleLoadAddress(), 16, 16, QLatin1Char('0')));
    }
    return lines.join(QLatin1Char('\n'));
}

// On Linux the first thread's kernel id equals the process id, which the fallback test uses.
QString ExecutionMonitorImpl::currentThreadName()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the process's first thread stands for the main one.
    const bool isMainThread = app != nullptr ? QThread::currentThread() == app->thread() : ::gettid() == ::getpid();
    if (isMainThread) {
        return QStringLiteral("Main Thread");
    }
    // Empty when the thread was given no object name.
    return QThread::currentThread()->objectName();
}

} // namespace execution_monitor_impl
