/*
 * Starts a separate program in a mode that makes it fail, then judges the failure from outside by
 * the ending signal and the report files. runProbe gives the program a scratch data folder, waits
 * for its end and strips the header from the reports; callStack then cuts the frames out of a
 * report. The tests compare these pieces with the expected reason, thread and frames, and one
 * passes an unnamed frame on to addr2line.
 */
#include "EventLoopWait.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>

// Runs the crash probe, a program linked against the monitor and the logger as the server is,
// and reads what its failures leave in the crash-report folder.
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// After a timeout the fields keep their defaults, so signal 0 alone does not prove a normal exit;
// the tests also check the number of reports.
struct ProbeRun {
    // The signal that ended the probe; 0 when it exited.
    int signal = 0;
    QByteArray errorOutput;
    // Report texts after their header.
    QStringList reports;
    // Every name in the folder, hidden ones included.
    QStringList fileNames;
};

ProbeRun runProbe(const QStringList& arguments)
{
    ProbeRun run;
    // The tests count files, so the folder has to be empty when the probe starts.
    const QString dataHome = test_support::makeScratchDir(QStringLiteral("probe"));
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt derives the data location from this variable, so the probe's reports land in the scratch
    // folder and not in the user's own data.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(PELGAR_CRASH_PROBE_PATH), arguments);
    if (!probe.waitForFinished(60000)) {
        ADD_FAILURE() << "the probe did not end";
        // The second wait collects the killed process before its QProcess object is destroyed.
        probe.kill();
        probe.waitForFinished();
        return run;
    }
    // On Unix QProcess delivers the signal number through exitCode() when the process was killed
    // by a signal.
    run.signal = probe.exitStatus() == QProcess::CrashExit ? probe.exitCode() : 0;
    run.errorOutput = probe.readAllStandardError();
    const QDir dir(dataHome + QStringLiteral("/Pelgar/Pelgar Server/crash_reports"));
    // Listing hidden files as well exposes leftovers such as a half-written temporary file, which
    // the "*.log" filter below would miss.
    run.fileNames = dir.entryList(QDir::Files | QDir::Hidden);
    const QByteArray separator = "\r\n\r\n";
    for (const QString& name : dir.entryList({ QStringLiteral("*.log") }, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray content = file.readAll();
        EXPECT_TRUE(
            content.startsWith("Please, send this crash report to application manufacturer.\r\n\r\nTimestamp: "))
            << content.toStdString();
        // The header has a blank line right after its first sentence, so the search for the
        // closing one starts at the Platform field. If no end is found the whole content is kept,
        // which lets the text comparison fail with something readable.
        const qsizetype fieldsEnd = content.indexOf(separator, content.indexOf("\r\nPlatform: "));
        run.reports.append(QString::fromUtf8(content.mid(fieldsEnd < 0 ? 0 : fieldsEnd + separator.size())));
    }
    return run;
}

// Takes what follows the "Call stack:" heading up to the next blank line, one frame per entry. A
// report without that heading gives a list with one empty string, so first() stays valid.
QStringList callStack(const QString& report)
{
    return report.section(QStringLiteral("Call stack:\n"), 1).section(QStringLiteral("\n\n"), 0, 0).split(u'\n');
}

// Ends a report's text, so finding it last shows that the report was written to its end.
const QString kEnd = QStringLiteral("\n\nSorry, but this error is unrecoverable, application will be closed.");

// Faults on several guarded threads at once leave one complete report and nothing else.
TEST(CrashProbeTest, SimultaneousCrashesLeaveOneCompleteReport)
{
    // Which thread faults first depends on timing, so one good run would prove little.
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const ProbeRun probe = runProbe({ QStringLiteral("simultaneous"), QStringLiteral("6") });
        EXPECT_EQ(probe.signal, SIGABRT);
        ASSERT_EQ(probe.fileNames.size(), 1) << probe.fileNames.join(u' ').toStdString();
        ASSERT_EQ(probe.reports.size(), 1);
        const std::string report = probe.reports.first().toStdString();
        // Any of the crashing threads may win the race, so the match stops at the common start of
        // their names.
        EXPECT_THAT(report,
            StartsWith("Unable to continue because of a hardware or system error:\n\n\"The thread "
                       "tried to read from or write to a virtual address that it does not have "
                       "appropriate access to.\"\n\nThread: Crasher-"));
        EXPECT_THAT(report, EndsWith(kEnd.toStdString()));
    }
}

// A frame far larger than the guard area moves the stack pointer past the stack's end.
TEST(CrashProbeTest, LargeFrameStackOverflowIsAStackOverflow)
{
    const ProbeRun probe = runProbe({ QStringLiteral("large-frames") });
    EXPECT_EQ(probe.signal, SIGABRT);
    ASSERT_EQ(probe.reports.size(), 1);
    const QString& report = probe.reports.first();
    EXPECT_THAT(report.toStdString(),
        StartsWith("Unable to continue because of a hardware or system error:\n\n\"The "
                   "thread used up its stack.\"\n\nThread: Main Thread\n\nCall stack:\n"));
    EXPECT_THAT(callStack(report).first().toStdString(), HasSubstr(" - crashProbeLargeFrames(int)"));
}

// Exported functions are named in the report; an internal one is named afterwards by addr2line
// from its address and the module's load address the report lists.
TEST(CrashProbeTest, FramesAreNamedOrResolvableAfterwards)
{
    const ProbeRun named = runProbe({ QStringLiteral("bad-read") });
    ASSERT_EQ(named.reports.size(), 1);
    const QStringList namedFrames = callStack(named.reports.first());
    ASSERT_GE(namedFrames.size(), 2);
    // The report is expected to name modules by their resolved path; a symbolic link in the
    // configured path would otherwise break the comparisons.
    const QString probePath = QFileInfo(QStringLiteral(PELGAR_CRASH_PROBE_PATH)).canonicalFilePath();
    EXPECT_EQ(
        namedFrames.first().toStdString(), (probePath + " - crashProbeReadBadAddress(char const*)").toStdString());
    EXPECT_TRUE(namedFrames.contains(probePath + QStringLiteral(" - main"))) << namedFrames.join(u'\n').toStdString();

    const ProbeRun unexported = runProbe({ QStringLiteral("unexported") });
    ASSERT_EQ(unexported.reports.size(), 1);
    const QString& report = unexported.reports.first();
    // The modules of the call stack, each once, with the address its code is shifted by.
    const QString modules = report.section(QStringLiteral("\n\nModules:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    const QRegularExpression moduleLine(QStringLiteral("^(.+) - load address 0x([0-9a-f]{16})$"));
    QMap<QString, quint64> loadAddresses;
    for (const QString& line : modules.split(u'\n')) {
        const QRegularExpressionMatch match = moduleLine.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        // Checked before the insert, which would silently replace an earlier entry for the same
        // module.
        EXPECT_FALSE(loadAddresses.contains(match.captured(1)));
        loadAddresses.insert(match.captured(1), match.captured(2).toULongLong(nullptr, 16));
    }
    const QStringList frames = callStack(report);
    // The part before " - " is the frame's module, and an address is of no use later unless that
    // module's load address is listed.
    for (const QString& frame : frames) {
        EXPECT_TRUE(loadAddresses.contains(frame.section(QStringLiteral(" - "), 0, 0))) << frame.toStdString();
    }
    const QRegularExpression unnamed(QStringLiteral("^(.+) - 0x([0-9a-f]{16})\\(\\)$"));
    QString unnamedFrame;
    for (const QString& frame : frames) {
        // Frames of system libraries may be unnamed too, so the search is limited to the probe's
        // own module.
        if (frame.startsWith(probePath) && unnamed.match(frame).hasMatch()) {
            unnamedFrame = frame;
            break;
        }
    }
    ASSERT_FALSE(unnamedFrame.isEmpty()) << frames.join(u'\n').toStdString();
    const quint64 address = unnamed.match(unnamedFrame).captured(2).toULongLong(nullptr, 16);
    const QString addr2line = QStandardPaths::findExecutable(QStringLiteral("addr2line"));
    // The report's own format has been checked by now; the skip gives up just the lookup by the
    // external tool.
    if (addr2line.isEmpty()) {
        GTEST_SKIP() << "addr2line is not installed";
    }
    // addr2line wants an address relative to the module, in hexadecimal. A frame at 0x55550000a005
    // in a module loaded at 0x555500000000 gives a005, and one less, a004, falls inside the call
    // instruction.
    QProcess resolver;
    // A return address lies one past its call.
    resolver.start(addr2line,
        { QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"), probePath,
            QString::number(address - loadAddresses.value(probePath) - 1, 16) });
    ASSERT_TRUE(resolver.waitForFinished(kGenerousWaitMs));
    EXPECT_THAT(resolver.readAllStandardOutput().toStdString(), HasSubstr("unexportedReadBadAddress"));
}

// An abort outside any guard leaves a report with its reason and still ends by SIGABRT, once.
TEST(CrashProbeTest, AbortsElsewhereAreReported)
{
    struct Case {
        const char* mode;
        QRegularExpression reason;
        QString thread;
    };
    // The patterns are anchored at both ends, so the reason must fill its line. The uncaught
    // exception is expected from a thread without a name, which leaves the text after "Thread: "
    // empty.
    const Case cases[] = {
        { "assert",
            QRegularExpression(QStringLiteral("^\"The program was aborted: .*CrashProbe\\.cpp:\\d+: int main\\(int, "
                                              "char\\*\\*\\): Assertion .* failed\\.\"$")),
            QStringLiteral("Main Thread") },
        { "terminate",
            QRegularExpression(QStringLiteral("^\"The program was terminated by an uncaught exception of type "
                                              "std::runtime_error: escaped from a thread\"$")),
            QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const ProbeRun probe = runProbe({ QString::fromLatin1(c.mode) });
        EXPECT_EQ(probe.signal, SIGABRT);
        ASSERT_EQ(probe.fileNames.size(), 1) << probe.fileNames.join(u' ').toStdString();
        ASSERT_EQ(probe.reports.size(), 1);
        const QStringList lines = probe.reports.first().split(u'\n');
        ASSERT_GE(lines.size(), 7);
        EXPECT_EQ(lines[0], QStringLiteral("Unable to continue because of a hardware or system error:"));
        EXPECT_TRUE(c.reason.match(lines[2]).hasMatch()) << lines[2].toStdString();
        EXPECT_EQ(lines[4], QStringLiteral("Thread: ") + c.thread);
        EXPECT_THAT(probe.reports.first().toStdString(), EndsWith(kEnd.toStdString()));
    }
}

} // namespace
