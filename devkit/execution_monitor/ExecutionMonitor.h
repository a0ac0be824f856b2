#pragma once

#include <functional>

class QString;

// Runs thread bodies under a guard. A thrown exception escaping a body is logged and
// becomes result 1; a hardware fault on a thread that has run a body here is reported
// through the crash-report callback and ends the process.
class ExecutionMonitor {
public:
    ExecutionMonitor() = delete;

    // 0 when the body returned, 1 when an exception escaped it. The calling thread stays
    // guarded until it ends.
    static int execute(const std::function<void()>& body);

    // Receives the text of every crash report; set once, before any guarded thread runs.
    static void setCrashReportCallback(const std::function<void(const QString&)>& callback);

    // Reads through a null pointer in the calling thread.
    static void simulateCrashInCurrentThread();
    // Starts a guarded thread that does the same, and returns at once.
    static void simulateCrashInWorkerThread();
};
