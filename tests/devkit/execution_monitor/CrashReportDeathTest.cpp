/*
 * Crashes a child process on purpose and checks, from the parent, how it died and what report it
 * left. crash() installs the report callback and runs a body under the monitor inside the child;
 * report() then reads the single file from disk, since nothing the child changed in memory reaches
 * the parent. Old reports must be deleted before a crash, or report() finds more than one. Further
 * tests cover a missing callback and a thread outside the monitor.
 */
#include "ApplicationLogger.h"
#include "CoreCrashReporter.h"
#include "ExecutionMonitor.h"
#include "MonitoredThread.h"
#include "Sanitizers.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <thread>

// Exported, never inlined: the call stack of a report must name them.
namespace crash_test {

__attribute__((noinline)) int divide(int dividend, int divisor)
{
    return dividend / divisor;
}

// Called with 0 and counting up, so the test for a negative depth does not stop it before the
// stack is used up. At 512 bytes or more a call, an 8 MiB stack lasts for fewer than 16384 calls.
// Reading the frame after the inner call keeps that call from becoming a jump that would reuse the
// same stack space.
__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth < 0) {
        return 0;
    }
    return recurse(depth + 1) + frame[0];
}

} // namespace crash_test

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const QString kAccessViolation = QStringLiteral(
    "\"The thread tried to read from or write to a virtual address that it does not have appropriate access to.\"");

class CrashReportDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These values return in the header fields that report() looks for, so both places must
        // change together.
        QCoreApplication::setOrganizationName(QStringLiteral("Pelgar"));
        QCoreApplication::setApplicationName(QStringLiteral("Pelgar Server"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.6.1"));
        ApplicationLogger::instance()->setSettings(
            LoggerSettings(false, false, LogLevel::Debug, 1048576, 10, false, QString(), QString()));
        ApplicationLogger::instance()->deleteCrashReports();
    }

    // Runs in the death-test child, set up as the server's main does.
    static void crash(const std::function<void()>& body)
    {
        ::prctl(PR_SET_DUMPABLE, 0);
        // This callback is what turns a crash into a report file; WithoutCallbackTheTextIsLogged
        // leaves it out.
        ExecutionMonitor::setCrashReportCallback(&CoreCrashReporter::onCrashReport);
        ExecutionMonitor::execute(body);
    }

    // The text of the one crash-report file, after its header.
    static QString report()
    {
        const QList<QFileInfo> files = ApplicationLogger::instance()->crashReportFileNames();
        // The empty text returned here makes the caller's comparisons fail as well, rather than
        // letting it read an arbitrary report.
        if (files.size() != 1) {
            ADD_FAILURE() << files.size() << " crash reports";
            return QString();
        }
        QFile file(files.first().absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) {
            return QString();
        }
        const QByteArray content = file.readAll();
        const QByteArray header = "Please, send this crash report to application manufacturer.\r\n\r\nTimestamp: ";
        EXPECT_TRUE(content.startsWith(header));
        const QByteArray fields = "\r\nApplication: Pelgar Server\r\nVersion: 2.6.1\r\nPlatform: "
            + QSysInfo::prettyProductName().toUtf8() + "\r\n\r\n";
        // Searching for the exact block of fields skips the timestamp, whose value is not known in
        // advance. The check below requires at least one character between "Timestamp: " and the
        // block.
        const qsizetype textStart = content.indexOf(fields);
        EXPECT_GT(textStart, header.size());
        return QString::fromUtf8(content.mid(textStart + fields.size()));
    }
};

// Each case crashes in a child process; its report must carry the description, the thread
// and a call stack whose first frame is the crashing function.
TEST_F(CrashReportDeathTest, GuardedFaultsAreReported)
{
    struct Case {
        const char* name;
        std::function<void()> body;
        QString description;
        QString thread;
        QString firstFrameSymbol;
    };
    const std::function<void()> divideByZero = [] {
        // Being volatile, the zero is unknown to the compiler, so the division really happens at
        // run time.
        volatile int zero = 0;
        qDebug() << crash_test::divide(1, zero);
    };
    const std::function<void()> overflowStack = [] { qDebug() << crash_test::recurse(0); };
    const Case cases[] = {
        { "null read", &ExecutionMonitor::simulateCrashInCurrentThread, kAccessViolation, QStringLiteral("Main Thread"),
            QStringLiteral("ExecutionMonitor::simulateCrashInCurrentThread()") },
        { "worker thread",
            [] {
                // The fault comes from another thread, so this body must not return: the child
                // could otherwise exit normally before the worker has crashed.
                ExecutionMonitor::simulateCrashInWorkerThread();
                for (;;) {
                    QThread::sleep(1);
                }
            },
            kAccessViolation, QStringLiteral("ExecutionMonitorCrashSimulatorWorkerThread"),
            QStringLiteral("ExecutionMonitor::simulateCrashInCurrentThread()") },
        { "integer division", divideByZero,
            QStringLiteral("\"The thread tried to divide an integer value by an integer divisor of zero.\""),
            QStringLiteral("Main Thread"), QStringLiteral("crash_test::divide(int, int)") },
        { "stack overflow", overflowStack, QStringLiteral("\"The thread used up its stack.\""),
            QStringLiteral("Main Thread"), QStringLiteral("crash_test::recurse(int)") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Picks out the integer division case by the wording of its expected description.
        if (builtWithSanitizers() && c.description.contains(QStringLiteral("divide"))) {
            // The undefined-behaviour sanitizer reports the division itself and ends the process.
            continue;
        }
        // SetUp ran just once for the whole table, so the previous case's report has to go before
        // the next crash.
        ApplicationLogger::instance()->deleteCrashReports();
        EXPECT_EXIT(crash(c.body), ::testing::KilledBySignal(SIGABRT), "");
        const QString report = CrashReportDeathTest::report();
        const std::string text = report.toStdString();
        EXPECT_THAT(text,
            StartsWith(("Unable to continue because of a hardware or system error:\n\n" + c.description
                + "\n\nThread: " + c.thread + "\n\nCall stack:\n")
                           .toStdString()));
        const QString callStack
            = report.section(QStringLiteral("Call stack:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
        const QStringList frames = callStack.split(QLatin1Char('\n'));
        // The module path in front of " - " depends on the build, so the symbol is matched from
        // the end.
        EXPECT_THAT(frames.first().toStdString(), EndsWith(" - " + c.firstFrameSymbol.toStdString()));
        EXPECT_LE(frames.size(), 150);
        EXPECT_THAT(text, EndsWith("\n\nSorry, but this error is unrecoverable, application will be closed."));
    }
}

TEST_F(CrashReportDeathTest, StackOverflowOnWorkerThread)
{
    EXPECT_EXIT(crash([] {
        MonitoredThread thread;
        thread.setObjectName(QStringLiteral("Deep"));
        QObject worker;
        worker.moveToThread(&thread);
        // With worker as its context the call runs in the worker's thread, once that thread's
        // event loop is running. wait() then holds the main thread until the crash ends the
        // process.
        QTimer::singleShot(0, &worker, [] { qDebug() << crash_test::recurse(0); });
        thread.start();
        thread.wait();
    }),
        ::testing::KilledBySignal(SIGABRT), "");
    const QStringList lines = report().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[2].toStdString(), "\"The thread used up its stack.\"");
    EXPECT_EQ(lines[4].toStdString(), "Thread: Deep");
    EXPECT_THAT(lines[7].toStdString(), EndsWith(" - crash_test::recurse(int)"));
    // A deep stack is cut at 150 frames.
    EXPECT_EQ(lines.indexOf(QString(), 7) - 7, 150);
}

// Without a callback the text is logged as one quoted critical message, and no report
// file is written.
TEST_F(CrashReportDeathTest, WithoutCallbackTheTextIsLogged)
{
    // The pattern is matched against the child's standard error, and the first logger flag is true
    // here, unlike in SetUp. With dumpable set to 0 the kernel writes no core file for the killed
    // child.
    EXPECT_EXIT(
        {
            ::prctl(PR_SET_DUMPABLE, 0);
            ApplicationLogger::instance()->setSettings(
                LoggerSettings(true, false, LogLevel::Debug, 1048576, 10, false, QString(), QString()));
            ExecutionMonitor::execute(&ExecutionMonitor::simulateCrashInCurrentThread);
        },
        ::testing::KilledBySignal(SIGABRT),
        "CRITICAL ExecutionMonitorImpl::onUnhandledException:[0-9]+ - \"Unable to continue because of a hardware or "
        "system error:\r\n\r\n\"The thread tried to read");
    EXPECT_TRUE(ApplicationLogger::instance()->crashReportFileNames().isEmpty());
}

// A thread that never ran a guarded body keeps the platform's default action.
TEST_F(CrashReportDeathTest, UnguardedThreadGetsDefaultAction)
{
    // The guard belongs to a thread, not to the process: the main thread is inside execute(), yet
    // the fault in the plain std::thread ends the child by SIGSEGV and leaves no report.
    EXPECT_EXIT(crash([] { std::thread([] { ExecutionMonitor::simulateCrashInCurrentThread(); }).join(); }),
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(ApplicationLogger::instance()->crashReportFileNames().isEmpty());
}

} // namespace
