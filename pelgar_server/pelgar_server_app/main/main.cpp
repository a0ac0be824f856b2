#include "CoreCrashReporter.h"
#include "ExecutionMonitor.h"
#include "PelgarServerApp.h"

int main(int argc, char** argv)
{
    ExecutionMonitor::setCrashReportCallback(&CoreCrashReporter::onCrashReport);
    int result = 0;
    {
        PelgarServerApp application(argc, argv);
        // An exception that ends the event loop has been logged by the monitor; the process
        // must not report success for it.
        if (ExecutionMonitor::execute([&result] { result = QCoreApplication::exec(); }) != 0) {
            result = 1;
        }
    }
    return result;
}
