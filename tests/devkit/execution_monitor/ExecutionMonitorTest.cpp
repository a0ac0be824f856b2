/*
 * Checks the building blocks of the crash monitor inside the test process, without a real crash.
 * Signals are mapped to exception codes, codes to sentences, and frames to lines that crashText
 * assembles into the report. Other tests cover what execute() does with exceptions and thread
 * cancellation, how a stack overflow is told from other faults, and how the reason for a
 * termination is worded.
 */
#include "ExecutionMonitor.h"
#include "ExecutionMonitorImpl.h"
#include "ExecutionMonitorImplLinux.h"
#include "LogCapture.h"
#include "StackFrame.h"

#include <gmock/gmock.h>

#include <csignal>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using execution_monitor_impl::ExecutionMonitorImpl;
using execution_monitor_impl::ExecutionMonitorImplLinux;

namespace {

TEST(ExecutionMonitorTest, ExecuteReturnsCodeAndLogsEscapedExceptions)
{
    struct Case {
        const char* name;
        std::function<void()> body;
        int result;
        QStringList criticals;
    };
    // A body that returns gives 0, an escaping exception 1 and one critical message. The empty
    // std::function takes the same path, because calling it throws std::bad_function_call.
    const Case cases[] = {
        { "returns", [] {}, 0, {} },
        { "std exception", [] { throw std::runtime_error("boom"); }, 1, { QStringLiteral("std::exception:  boom") } },
        { "int", [] { throw 42; }, 1, { QStringLiteral("Unexpected exception") } },
        { "empty body", std::function<void()>(), 1, { QStringLiteral("std::exception:  bad_function_call") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so that the messages of earlier cases are not counted.
        LogCapture log;
        EXPECT_EQ(ExecutionMonitor::execute(c.body), c.result);
        EXPECT_EQ(log.texts(QtCriticalMsg), c.criticals);
    }
}

// Returns null if execute() ever comes back, which lets the joining side tell a swallowed
// cancellation from a completed one.
void* cancelledBody(void*)
{
    // pause() is a cancellation point, so the cancel request takes effect inside the guarded body.
    ExecutionMonitor::execute([] {
        for (;;) {
            ::pause();
        }
    });
    return nullptr;
}

TEST(ExecutionMonitorTest, ThreadCancellationPassesThrough)
{
    LogCapture log;
    pthread_t thread;
    ASSERT_EQ(::pthread_create(&thread, nullptr, &cancelledBody, nullptr), 0);
    ::usleep(20000);
    // The short sleep before this gives the thread time to reach pause(). Cancellation is deferred
    // by default, so an early request stays pending until a cancellation point.
    ASSERT_EQ(::pthread_cancel(thread), 0);
    void* result = nullptr;
    ASSERT_EQ(::pthread_join(thread, &result), 0);
    // glibc carries out a cancellation by unwinding the stack, which a catch-all handler must let
    // through. Swallowing it would end the process or return null here, and logging it would break
    // the zero count below.
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_EQ(log.count(), 0);
}

TEST(ExecutionMonitorTest, ExceptionCodeTexts)
{
    // The last two rows cover the fallback: 0 and a code without a text of its own share one
    // sentence.
    const std::pair<quint32, const char*> cases[] = {
        { 0xC0000005,
            "The thread tried to read from or write to a virtual address that it does not have appropriate "
            "access to." },
        { 0xC0000094, "The thread tried to divide an integer value by an integer divisor of zero." },
        { 0xC00000FD, "The thread used up its stack." },
        { 0x80000002,
            "The thread tried to read or write data that is misaligned on hardware that does not provide "
            "alignment." },
        { 0xC000001D, "The thread tried to execute an invalid instruction." },
        { 0, "Unknown exception." },
        { 0xC0000001, "Unknown exception." },
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(ExecutionMonitorImpl::exceptionCodeText(code), QString::fromLatin1(text)) << std::hex << code;
    }
}

TEST(ExecutionMonitorTest, SignalsMapToExceptionCodes)
{
    struct Case {
        int signalNumber;
        int signalCode;
        bool inStackGuard;
        quint32 code;
    };
    // The stack guard flag alone turns the same SIGSEGV from 0xC0000005 into 0xC00000FD. Signals
    // without a matching code give 0, which exceptionCodeText words as "Unknown exception.";
    // SIGFPE with FPE_INTDIV gives 0xC0000094, the division by zero.
    const Case cases[] = {
        { SIGSEGV, SEGV_MAPERR, false, 0xC0000005 },
        { SIGSEGV, SEGV_ACCERR, false, 0xC0000005 },
        { SIGSEGV, SEGV_MAPERR, true, 0xC00000FD },
        { SIGFPE, FPE_INTDIV, false, 0xC0000094 },
        { SIGFPE, FPE_INTOVF, false, 0xC0000095 },
        { SIGFPE, FPE_FLTDIV, false, 0xC000008E },
        { SIGFPE, FPE_FLTINV, false, 0xC0000090 },
        { SIGFPE, 0, false, 0 },
        { SIGBUS, BUS_ADRALN, false, 0x80000002 },
        { SIGBUS, BUS_ADRERR, false, 0xC0000006 },
        { SIGILL, ILL_ILLOPC, false, 0xC000001D },
        { SIGILL, ILL_PRVOPC, false, 0xC0000096 },
        { SIGABRT, 0, false, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            ExecutionMonitorImplLinux::exceptionCodeOfSignal(c.signalNumber, c.signalCode, c.inStackGuard), c.code)
            << c.signalNumber << " " << c.signalCode;
    }
}

TEST(ExecutionMonitorTest, StackFrameText)
{
    // Addresses are padded to 8 hex digits while they fit in 32 bits and to 16 beyond: 4198400
    // becomes 0x00401000, and 4294967296, the first value too large, becomes 0x0000000100000000.
    // The address stands in for a missing function name, and a line number appears just where one
    // was given.
    const std::pair<StackFrame, const char*> cases[] = {
        { StackFrame(4198400, {}, {}), "0x00401000()" },
        { StackFrame(0, {}, {}), "0x00000000()" },
        { StackFrame(Q_UINT64_C(4294967296), {}, {}), "0x0000000100000000()" },
        { StackFrame(Q_UINT64_C(0x7fffdeadbeef), {}, QStringLiteral("/lib/libc.so.6")),
            "/lib/libc.so.6 - 0x00007fffdeadbeef()" },
        { StackFrame(1, QStringLiteral("Foo::bar"), QStringLiteral("/srv/server")), "/srv/server - Foo::bar" },
        { StackFrame(1, QStringLiteral("main"), QStringLiteral("/srv/server"), QStringLiteral("main.cpp"), 57),
            "/srv/server - main, line: 57" },
    };
    for (const auto& [frame, text] : cases) {
        EXPECT_EQ(frame.toString(), QString::fromLatin1(text));
    }
}

TEST(ExecutionMonitorTest, CrashText)
{
    // With no frames the heading stays and nothing follows it, and without module text the
    // "Modules:" section is left out altogether.
    EXPECT_EQ(ExecutionMonitorImpl::crashText(QStringLiteral("E."), QString(), QString()),
        QStringLiteral("Unable to continue because of a hardware or system error:\n\n\"E.\"\n\nThread: \n\n"
                       "Call stack:\n\n\nSorry, but this error is unrecoverable, application will be closed."));
    EXPECT_EQ(ExecutionMonitorImpl::currentThreadName(), QStringLiteral("Main Thread"));

    // Each module of the call stack once, in the order of its first frame, with its load address.
    const QList<StackFrame> frames = {
        StackFrame(0x55550000a000, QStringLiteral("main"), QStringLiteral("/srv/server"), {}, 0, 0x555500000000),
        StackFrame(0x7f0000001000, {}, QStringLiteral("/lib/libc.so.6"), {}, 0, 0x7f0000000000),
        StackFrame(0x1000, {}, {}),
        StackFrame(0x55550000b000, {}, QStringLiteral("/srv/server"), {}, 0, 0x555500000000),
    };
    // The frame at 0x1000 has no module and adds no line, and the second /srv/server frame adds
    // none either, so four frames give two lines.
    const QString modules = ExecutionMonitorImpl::modulesText(frames);
    EXPECT_EQ(modules,
        QStringLiteral("/srv/server - load address 0x0000555500000000\n"
                       "/lib/libc.so.6 - load address 0x00007f0000000000"));
    EXPECT_EQ(ExecutionMonitorImpl::crashText(QStringLiteral("E."), QStringLiteral("T"), QStringLiteral("f"), modules),
        QStringLiteral("Unable to continue because of a hardware or system error:\n\n\"E.\"\n\nThread: T\n\n"
                       "Call stack:\nf\n\nModules:\n")
            + modules + QStringLiteral("\n\nSorry, but this error is unrecoverable, application will be closed."));
}

// A fault counts as a stack overflow by its address in the guard area, or by a stack pointer
// that has already passed the stack's low end, however far below the fault lies.
TEST(ExecutionMonitorTest, StackOverflowByAddressOrStackPointer)
{
    // The check concerns the calling thread's stack, so the monitor is used on a new thread whose
    // limits are read there. A failed ASSERT leaves just this lambda, which is enough because
    // nothing follows the join.
    std::thread([] {
        const ExecutionMonitorImplLinux monitor;
        pthread_attr_t attributes;
        ASSERT_EQ(::pthread_getattr_np(::pthread_self(), &attributes), 0);
        void* stackAddress = nullptr;
        size_t stackSize = 0;
        ::pthread_attr_getstack(&attributes, &stackAddress, &stackSize);
        ::pthread_attr_destroy(&attributes);
        // pthread_attr_getstack reports the lowest address. The stack grows down towards it, so an
        // overflow shows below this value.
        const quintptr low = quintptr(stackAddress);
        const quintptr inside = low + stackSize / 2;
        struct Case {
            quintptr fault;
            quintptr stackPointer;
            bool overflow;
        };
        // Faults 8 bytes and 60 KiB below the low end count although the stack pointer is still
        // inside. At 3000 KiB below, the stack pointer decides: the same fault is an overflow if
        // the pointer has gone there too, and an ordinary bad access if it is in the middle of the
        // stack. Address 0x10 and an address within the stack are never overflows.
        const Case cases[] = {
            { low - 8, low + 64, true },
            { low - 60 * 1024, low + 64, true },
            { low - 3000 * 1024, low - 3000 * 1024, true },
            { low - 3000 * 1024 + 16, low - 3000 * 1024, true },
            { 0x10, inside, false },
            { low - 3000 * 1024, inside, false },
            { low + 64, inside, false },
        };
        for (const Case& c : cases) {
            EXPECT_EQ(monitor.isStackOverflow(c.fault, c.stackPointer), c.overflow)
                << std::hex << c.fault << " " << c.stackPointer;
        }
    }).join();
}

TEST(ExecutionMonitorTest, TerminateReasons)
{
    EXPECT_EQ(ExecutionMonitorImplLinux::terminateText(),
        QStringLiteral("The program was terminated without an active exception."));
    // Inside a handler the exception still counts as the current one, so its text can be checked
    // without terminating the process.
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        EXPECT_EQ(ExecutionMonitorImplLinux::terminateText(),
            QStringLiteral("The program was terminated by an uncaught exception of type std::runtime_error: boom"));
    }
    try {
        // An int has no what() text, so the sentence ends after the type name.
        throw 42;
    } catch (...) {
        EXPECT_EQ(ExecutionMonitorImplLinux::terminateText(),
            QStringLiteral("The program was terminated by an uncaught exception of type int."));
    }
}

} // namespace
