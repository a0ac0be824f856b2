// A small program linked against the monitor and the logger the ordinary way, as the server
// is, that fails on request; tests read its crash reports from outside.
#undef NDEBUG

#include "ApplicationLogger.h"
#include "CoreCrashReporter.h"
#include "ExecutionMonitor.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <atomic>
#include <cassert>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <vector>

// Exported, never inlined: the report must name it. Reads the first page, which is never
// mapped; not address 0 itself, which a sanitizer would report before the fault.
__attribute__((noinline)) int crashProbeReadBadAddress(const char* address)
{
    return *reinterpret_cast<const volatile int*>(QByteArray(address).toULongLong());
}

// Each frame is far larger than any guard area below a stack, and no divisor of a usual
// stack size, so the last one reaches far past the stack's end.
__attribute__((noinline)) int crashProbeLargeFrames(int depth)
{
    volatile char frame[600 * 1024];
    frame[0] = char(depth);
    if (depth < 0) {
        return 0;
    }
    return crashProbeLargeFrames(depth + 1) + frame[0];
}

namespace {

// Internal: not in the dynamic symbol table, so only addr2line can name it afterwards.
__attribute__((noinline)) int unexportedReadBadAddress(const char* address)
{
    return crashProbeReadBadAddress(address) + 1;
}

// Guarded threads that fault at the same moment.
void crashSimultaneously(int threadCount)
{
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            QThread::currentThread()->setObjectName(QStringLiteral("Crasher-%1").arg(i));
            ExecutionMonitor::execute([&] {
                ++ready;
                while (!go) { }
                crashProbeReadBadAddress("16");
            });
        });
    }
    while (ready < threadCount) { }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The failures are provoked on purpose: no core files.
    const rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    // An unlimited stack would grow for a very long time before it overflows.
    rlimit stack {};
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur == RLIM_INFINITY) {
        stack.rlim_cur = 8 * 1024 * 1024;
        ::setrlimit(RLIMIT_STACK, &stack);
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pelgar"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelgar Server"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.6.1"));
    ExecutionMonitor::setCrashReportCallback(&CoreCrashReporter::onCrashReport);
    ApplicationLogger::instance()->setSettings(
        LoggerSettings(false, false, LogLevel::Debug, 1048576, 10, false, QString(), QString()));

    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // As the server runs its main loop.
    ExecutionMonitor::execute([&] {
        if (mode == "bad-read") {
            crashProbeReadBadAddress("16");
        } else if (mode == "unexported") {
            unexportedReadBadAddress("16");
        } else if (mode == "large-frames") {
            crashProbeLargeFrames(0);
        } else if (mode == "simultaneous") {
            crashSimultaneously(argc > 2 ? QByteArray(argv[2]).toInt() : 4);
        }
    });
    // Failures outside any guard.
    if (mode == "assert") {
        assert(mode == "no such mode");
    } else if (mode == "terminate") {
        std::thread([] { throw std::runtime_error("escaped from a thread"); }).join();
    }
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
