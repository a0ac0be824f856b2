#include "CoreCrashReporter.h"
#include "EpollEventDispatcher.h"
#include "ExecutionMonitor.h"
#include "PelgarServerApp.h"

int main(int argc, char** argv)
{
    ExecutionMonitor::setCrashReportCallback(&CoreCrashReporter::onCrashReport);
    // The main thread serves every web socket: a wake of its loop costs the sockets that are
    // ready, not every socket held, and a close no scan of them all.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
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
