/*
 * Sends Qt messages through the logger that logger() returns and compares what comes out of it:
 * emitted events, recent text, log files and console bytes. The tests share that logger, so its
 * settings and recent text carry over from one test to the next; a test that logs therefore
 * applies its own settings first and, for file output, uses a fresh scratch directory. An
 * EventRecorder is created after the settings unless the records of setSettings() are themselves
 * under test. Threads, queued signals and file rotation are driven for real.
 */
#include "ApplicationLoggerImpl.h"
#include "EventLoopWait.h"
#include "LoggerTestSupport.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"

#include <gmock/gmock.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <QDeadlineTimer>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

using application_logger_impl::ApplicationLoggerImpl;
using namespace logger_test;

namespace {

// The one-letter messages show by their text alone which levels came through. Fatal is left out
// because a fatal Qt message ends the process.
void logAllLevels(const char* function)
{
    from(function).debug() << "d";
    from(function).info() << "i";
    from(function).warning() << "w";
    from(function).critical() << "c";
}

TEST(ApplicationLoggerTest, LevelFilterKeepsRecordsOutOfEveryOutput)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("logs"));
    applyWithNewLogFile(settingsWith(LogLevel::Warning, true, dir));
    EventRecorder recorder;
    logAllLevels("void Foo::bar()");
    EXPECT_EQ(recorder.messages(), QStringList({ QStringLiteral("w"), QStringLiteral("c") }));

    const QList<QFileInfo> files = logger()->logFileNames();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().absolutePath(), QDir(dir).absolutePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.log$"))
                    .match(files.first().fileName())
                    .hasMatch());
    const QByteArray content = readFile(files.first().absoluteFilePath());
    // Comparing the whole content, not just its end, also catches a stray record: the file must
    // hold two lines, each closed by CRLF, and nothing before or after them.
    const QByteArray expected
        = recorder.events[0].toLogLineUtf8() + "\r\n" + recorder.events[1].toLogLineUtf8() + "\r\n";
    EXPECT_EQ(content, expected);
    // The recent text may still hold records of earlier tests, so only its end can be compared.
    EXPECT_TRUE(logger()->recentLogText(-1).endsWith(QString::fromUtf8(expected)));
    EXPECT_FALSE(logger()->recentLogText(-1).contains(QStringLiteral(" - i\r\n")));
}

TEST(ApplicationLoggerTest, MethodFilter)
{
    struct Case {
        const char* patterns;
        QStringList passing;
    };
    const char* functions[] = { "void Foo::x()", "void Baz::run()", "void Bar::y()", "void Baz::stop()",
        "void FooBar::run(int)", "void Bar::run()" };
    // Patterns stand one to a line and match from the start of Class::method: "Foo" also passes
    // FooBar::run, while "Bar" does not. Blank lines and lines that start with # select nothing,
    // so a text made up of those alone lets no record through.
    const Case cases[] = {
        { "Foo*\n#Bar*\n\nBaz::run", { "Foo::x", "Baz::run", "FooBar::run" } },
        { "Foo", { "Foo::x", "FooBar::run" } },
        { "Bar", { "Bar::y", "Bar::run" } },
        { "B?z::*\r\nFoo?ar::r[aeu]n", { "Baz::run", "Baz::stop", "FooBar::run" } },
        { "", {} },
        { "#Foo*\r\r\n", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns);
        // Level Debug leaves the method filter as the one thing that can drop a record. The
        // recorder comes after this call because setSettings() logs records of its own.
        logger()->setSettings(settingsWith(LogLevel::Debug, false, {}, true, QString::fromLatin1(c.patterns)));
        EventRecorder recorder;
        for (const char* function : functions) {
            from(function).critical() << "m";
        }
        QStringList names;
        for (const LogEvent& event : recorder.events) {
            names.append(event.shortMethodName());
        }
        // The names come in the order of the functions array, not of the patterns: the first case
        // yields Baz::run between Foo::x and FooBar::run although its pattern stands last.
        EXPECT_EQ(names, c.passing);
    }
    // The last case passes no method at all; left in place, its filter would silence the tests
    // that follow.
    logger()->setSettings(settingsWith(LogLevel::Debug));
}

// Supplies signatures written by the compiler: qCritical() takes the name of the function it
// stands in. The members differ in shape, one static, one const with a class as return type, one
// with a template argument in its parameter list.
struct FilteredSource {
    static void logStatic() { qCritical() << "static"; }
    QString logConst() const
    {
        qCritical() << "const";
        return {};
    }
    // Only the parameter's type matters here. Its own "::", angle brackets and parentheses end up
    // in the signature and must not be mistaken for those around the method name.
    int logTemplateParameter(const std::function<void()>&)
    {
        qCritical() << "parameter";
        return 0;
    }
};

// The names that g++ writes, return types and specifiers included, reach the filter as
// class and method.
TEST(ApplicationLoggerTest, MethodFilterOnCompilerSignatures)
{
    logger()->setSettings(settingsWith(LogLevel::Debug, false, {}, true,
        QStringLiteral("FilteredSource::log*\nCoreCrashReporter::onCrash*\nUser::toString")));
    QStringList names;
    {
        EventRecorder recorder;
        FilteredSource::logStatic();
        FilteredSource().logConst();
        FilteredSource().logTemplateParameter({});
        from("static void CoreCrashReporter::onCrashReport(const QString&)").critical() << "report";
        from("QString User::toString() const").critical() << "user";
        // Differs from the record before it in the class alone, so its absence below shows that
        // the class takes part in the match and not just the method.
        from("QString Other::toString() const").critical() << "other";
        for (const LogEvent& event : recorder.events) {
            names.append(event.shortMethodName());
        }
    }
    logger()->setSettings(settingsWith(LogLevel::Debug));
    EXPECT_EQ(names,
        QStringList({ "FilteredSource::logStatic", "FilteredSource::logConst", "FilteredSource::logTemplateParameter",
            "CoreCrashReporter::onCrashReport", "User::toString" }));
}

// A receiver connected directly may wait for another thread that logs.
TEST(ApplicationLoggerTest, DirectReceiverMayWaitForALoggingThread)
{
    logger()->setSettings(settingsWith(LogLevel::Debug));
    std::atomic<bool> otherLogged { false };
    std::atomic<bool> waitedInVain { false };
    std::thread other;
    // The direct connection runs the lambda inside the logging call. If the logger held a lock
    // there that other threads need for logging, the second thread could not finish its record and
    // the wait would run into its deadline.
    const QMetaObject::Connection connection = QObject::connect(
        logger(), &ApplicationLogger::logEvent, logger(),
        [&](const LogEvent& event) {
            // The second thread's record arrives here too, in that thread. Its text differs from
            // "start", so the condition is settled before other is read, which the first thread
            // may still be assigning. The joinable() test keeps a further "start" from assigning
            // over a running thread, which would terminate the process.
            if (event.message() != QStringLiteral("start") || other.joinable()) {
                return;
            }
            other = std::thread([&] {
                from("void Other::run()").info() << "from the other thread";
                otherLogged = true;
            });
            // The deadline turns a deadlock into a failed expectation: once the lambda gives up
            // and returns, the logging call can end and the other thread can be joined.
            QDeadlineTimer deadline(kGenerousWaitMs);
            while (!otherLogged && !deadline.hasExpired()) {
                QThread::msleep(1);
            }
            waitedInVain = !otherLogged;
        },
        Qt::DirectConnection);
    from("void Foo::start()").info() << "start";
    // The lambda refers to locals of this test, so the connection must not outlive them.
    QObject::disconnect(connection);
    other.join();
    EXPECT_FALSE(waitedInVain);
    EXPECT_TRUE(logger()->recentLogText(-1).contains(QStringLiteral(" - from the other thread\r\n")));
}

TEST(ApplicationLoggerTest, RecordLineOfAMessage)
{
    logger()->setSettings(settingsWith(LogLevel::Debug));
    EventRecorder recorder;
    // QDebug puts a streamed QString in quotes and escapes its newline, tab and inner quotes, but
    // leaves a plain character literal as it is. The record thus reaches the logger with escapes
    // that it has to undo.
    from("void Foo::bar(int)", 42).info() << "Text:" << QStringLiteral("a\nb\t\"c\"") << "[pre]x[/pre]";
    ASSERT_EQ(recorder.events.size(), 1);
    const LogEvent& event = recorder.events.first();
    // The escaped newline comes back as CRLF, and the inner quotes lose their backslashes. The
    // [pre] tags are still in the message; they disappear when toLogLine() builds the line.
    EXPECT_EQ(event.message(), QStringLiteral("Text: \"a\r\nb\t\"c\"\" [pre]x[/pre]"));
    const QString line = event.toLogLine();
    // The time "hh:mm:ss:zzz" takes 12 characters, so the fixed part of the line starts at index
    // 12 and the time is checked on its own below.
    EXPECT_EQ(line.mid(12), QStringLiteral(" INFO Foo::bar:42 - Text: \"a\r\nb\t\"c\"\" x"));
    EXPECT_EQ(line.left(12), QDateTime::fromMSecsSinceEpoch(event.timeMs()).toString(QStringLiteral("hh:mm:ss:zzz")));
    EXPECT_TRUE(logger()->recentLogText(-1).endsWith(line + QStringLiteral("\r\n")));
}

TEST(ApplicationLoggerTest, RecentText)
{
    logger()->setSettings(settingsWith(LogLevel::Debug));
    // A record over the limit leaves no recent text at all.
    QMessageLogger().debug().noquote() << QString(1048576, QLatin1Char('x'));
    // The message alone has 1048576 characters and its line is longer still. This also drops
    // whatever earlier tests logged, which is what makes the exact comparisons below possible.
    EXPECT_EQ(logger()->recentLogText(-1), QString());

    EventRecorder recorder;
    QMessageLogger().info() << "first";
    QMessageLogger().info() << "second";
    const QString all = recorder.events[0].toLogLine() + QStringLiteral("\r\n") + recorder.events[1].toLogLine()
        + QStringLiteral("\r\n");
    EXPECT_EQ(logger()->recentLogText(-1), all);
    // A limit counts characters from the start of the text: 10 gives the beginning of the oldest
    // record's time, 0 gives nothing, and -1 stands for no limit.
    EXPECT_EQ(logger()->recentLogText(10), all.left(10));
    EXPECT_EQ(logger()->recentLogText(int(all.size())), all);
    EXPECT_EQ(logger()->recentLogText(0), QString());

    // Whole records leave from the oldest end.
    const QString filler(600000, QLatin1Char('y'));
    // Two of these come to more than 1200000 characters, beyond the size that was already too much
    // above, so the second pushes out the first along with the two short records.
    QMessageLogger().info().noquote() << filler;
    QMessageLogger().info().noquote() << filler;
    const QString recent = logger()->recentLogText(-1);
    EXPECT_FALSE(recent.contains(QStringLiteral("first")));
    EXPECT_EQ(recent.count(filler), 1);
    // The text begins exactly at a record, so the older one was removed as a whole and not cut in
    // the middle.
    EXPECT_TRUE(recent.startsWith(recorder.events.last().toLogLine()));
}

TEST(ApplicationLoggerTest, SetSettingsLogsWhatItApplied)
{
    const QString logs = test_support::makeScratchDir(QStringLiteral("logs"));
    // Starts from a known state with file output off, so that the next call is a real change.
    logger()->setSettings(settingsWith(LogLevel::Debug));
    EventRecorder recorder;
    logger()->setSettings(settingsWith(LogLevel::Info, true, logs));
    // Repeats the settings already in force and must log nothing: the five expected messages are
    // three from the call before and two from the call after.
    logger()->setSettings(settingsWith(LogLevel::Info, true, logs));
    // With file output off there is no log directory to report, hence one message fewer than when
    // it was switched on.
    logger()->setSettings(settingsWith(LogLevel::Debug, false, logs));
    const QString crashDir = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Pelgar/Pelgar Server/crash_reports";
    EXPECT_EQ(recorder.messages(),
        QStringList({ QStringLiteral("Logs write to a log files are:  ENABLED"),
            QStringLiteral("Current Logs directory:  \"%1\"").arg(QDir(logs).absolutePath()),
            QStringLiteral("Current Crash Reports directory:  \"%1\"").arg(crashDir),
            QStringLiteral("Logs write to a log files are:  DISABLED"),
            QStringLiteral("Current Crash Reports directory:  \"%1\"").arg(crashDir) }));
    for (const LogEvent& event : recorder.events) {
        EXPECT_EQ(event.level(), LogLevel(LogLevel::Info));
        // The method name is empty and the line is 0: these records carry no source position.
        EXPECT_TRUE(event.toLogLine().mid(12).startsWith(QStringLiteral(" INFO :0 - Current"))
            || event.toLogLine().mid(12).startsWith(QStringLiteral(" INFO :0 - Logs")));
    }
    EXPECT_EQ(logger()->crashReportsDir().absolutePath(), crashDir);
}

TEST(ApplicationLoggerTest, LogDirectoryFallsBackToApplicationData)
{
    // A regular file stands where a parent directory would be needed, so file + "/sub" cannot be
    // created, whatever the rights of the user who runs the test.
    const QString file = test_support::makeScratchDir(QStringLiteral("blocked")) + "/file";
    QFile(file).open(QIODevice::WriteOnly);
    const QString appDataLogs = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Pelgar/Pelgar Server/logs";
    const QString previousCurrent = QDir::currentPath();
    // The relative case creates directories below the current one; moving it to a scratch
    // directory keeps them out of the place the tests were started from.
    QDir::setCurrent(test_support::makeScratchDir(QStringLiteral("cwd")));
    const QString relative = QStringLiteral("relative/logs");
    const std::pair<QString, QString> cases[] = {
        { QString(), appDataLogs },
        { file + "/sub", appDataLogs },
        { relative, QDir::current().absoluteFilePath(relative) },
    };
    for (const auto& [configured, resolved] : cases) {
        EXPECT_EQ(ApplicationLoggerImpl::resolveLogsDir(settingsWith(LogLevel::Debug, true, configured)).absolutePath(),
            resolved);
        // Resolving also creates the directory, so the caller gets a path it can write to.
        EXPECT_TRUE(QFileInfo(resolved).isDir());
    }
    // The current directory belongs to the whole process. The checks above are EXPECTs, which do
    // not leave the function, so a failed one still gets here.
    QDir::setCurrent(previousCurrent);
}

TEST(ApplicationLoggerTest, OldestLogFilesGoBeyondTheCount)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("logs"));
    // Ten days back makes the prepared files older than the log file that the logger creates now.
    const QDateTime base = QDateTime::currentDateTime().addDays(-10);
    for (int i = 0; i < 50; ++i) {
        // Numbers are padded to two digits, and the capital extension shows that log files are
        // recognised whatever the case. File i is i minutes older than file 0, so old-49 is the
        // oldest of them.
        QFile file(QStringLiteral("%1/old-%2.LOG").arg(dir).arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The name order is the reverse of the age order.
        file.setFileTime(base.addSecs(-i * 60), QFileDevice::FileModificationTime);
    }
    QFile(dir + "/keep.txt").open(QIODevice::WriteOnly);
    // The last argument is the file count. The 50 prepared files and the new one make 51, so
    // exactly one has to go.
    applyWithNewLogFile(settingsWith(LogLevel::Debug, true, dir, false, {}, 50));
    QMessageLogger().info() << "new";

    const QList<QFileInfo> files = logger()->logFileNames();
    ASSERT_EQ(files.size(), 50);
    EXPECT_FALSE(QFile::exists(dir + "/old-49.LOG"));
    EXPECT_TRUE(QFile::exists(dir + "/old-48.LOG"));
    // Another extension is neither counted towards the limit nor deleted.
    EXPECT_TRUE(QFile::exists(dir + "/keep.txt"));
    // The list runs from oldest to newest by modification time; by name, old-00 would be first.
    EXPECT_EQ(files.first().fileName(), QStringLiteral("old-48.LOG"));
    EXPECT_TRUE(readFile(files.last().absoluteFilePath()).endsWith(" - new\r\n"));
}

TEST(ApplicationLoggerTest, FileOverTheSizeLimitIsClosedBeforeTheNextRecord)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("logs"));
    applyWithNewLogFile(settingsWith(LogLevel::Debug, true, dir));
    // The size is checked before a record is written, not after: this one goes whole into the
    // first file although it fills it, and the file changes with the next record.
    QMessageLogger().info().noquote() << QString(1048576, QLatin1Char('z'));
    ASSERT_EQ(logger()->logFileNames().size(), 1);
    const QString first = logger()->logFileNames().first().absoluteFilePath();
    // The record that found the file full goes to a new file named after this second, or to
    // the next free name when the full file already has that name.
    QMessageLogger().info() << "after";
    EXPECT_FALSE(readFile(first).contains(" - after\r\n"));
    const QList<QFileInfo> files = logger()->logFileNames();
    ASSERT_EQ(files.size(), 2);
    // Both files may carry nearly the same modification time, so the new one is found by its path
    // instead of by its place in the list.
    const QFileInfo second = files.at(files.first().absoluteFilePath() == first ? 1 : 0);
    EXPECT_TRUE(readFile(second.absoluteFilePath()).endsWith(" - after\r\n"));
}

TEST(ApplicationLoggerTest, RecordsAfterACopyAndTruncateRotationStartAtTheFileStart)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("logs"));
    applyWithNewLogFile(settingsWith(LogLevel::Debug, true, dir));
    QMessageLogger().info().noquote() << QString(4096, QLatin1Char('b'));
    ASSERT_EQ(logger()->logFileNames().size(), 1);
    const QString path = logger()->logFileNames().first().absoluteFilePath();
    // The record must have reached the file by now. If it were still buffered, it would be written
    // after the truncation and the test would prove nothing.
    ASSERT_TRUE(readFile(path).contains(QByteArray(4096, 'b')));
    // What logrotate's copytruncate does once it has copied the file.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 0), 0);

    QMessageLogger().info() << "after";
    const QByteArray text = readFile(path);
    // A write at the old offset, past the new end, would leave a gap of more than 4096 bytes that
    // reads as zeros. No zero byte and a small size show that writing follows the current end of
    // the file.
    EXPECT_FALSE(text.contains('\0'));
    EXPECT_TRUE(text.endsWith(" - after\r\n"));
    EXPECT_LT(QFileInfo(path).size(), 4096);
}

TEST(ApplicationLoggerTest, ThreadsWriteWholeRecords)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("logs"));
    // At level Warning the Info records of setSettings() stay out of the file, which would
    // otherwise upset the line count.
    applyWithNewLogFile(settingsWith(LogLevel::Warning, true, dir));
    constexpr int kThreads = 4;
    constexpr int kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i) {
                from("void Worker::run()", t).warning().noquote() << QString(100, QLatin1Char('a' + t)) << i;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const QList<QFileInfo> files = logger()->logFileNames();
    ASSERT_EQ(files.size(), 1);
    const QList<QByteArray> lines = readFile(files.first().absoluteFilePath()).split('\n');
    // The text after the last newline is an empty piece, so 4 threads with 200 messages give 801
    // pieces.
    ASSERT_EQ(lines.size(), kThreads * kMessages + 1);
    // The back reference asks for 99 more of the captured letter, 100 in all. Splitting at the
    // newline leaves the carriage return at the end of the line.
    const QRegularExpression record(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d{3} WARNING Worker::run:(\\d) - ([a-d])\\2{99} \\d+\r$"));
    for (int i = 0; i < kThreads * kMessages; ++i) {
        const QRegularExpressionMatch match = record.match(QString::fromUtf8(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(1).toInt(), match.captured(2).at(0).unicode() - 'a');
    }
}

TEST(ApplicationLoggerTest, EventsTravelThroughQueuedSignals)
{
    // A queued connection copies its arguments into an event, for which Qt must know the type.
    EXPECT_TRUE(QMetaType::fromName("LogEvent").isValid());
    logger()->setSettings(settingsWith(LogLevel::Debug));
    QThread thread;
    QObject receiver;
    receiver.moveToThread(&thread);
    QList<LogEvent> received;
    QObject::connect(
        logger(), &ApplicationLogger::logEvent, &receiver,
        [&](const LogEvent& event) {
            received.append(event);
            // Runs in the receiver's thread and ends its event loop, which lets wait() below
            // return.
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    thread.start();
    from("void Foo::bar()", 9).info() << "queued";
    // Once wait() has returned true the thread is over, so received can be read without a lock.
    ASSERT_TRUE(thread.wait(kGenerousWaitMs));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().message(), QStringLiteral("queued"));
    EXPECT_EQ(received.first().shortMethodName(), QStringLiteral("Foo::bar"));
}

// Redirects one standard stream into a file while it lives.
class StreamCapture {
public:
    // Flushing first sends text buffered earlier to the original target and not into the capture.
    // The duplicate keeps that target open while the descriptor number points to the file.
    StreamCapture(std::FILE* stream, int fd)
        : m_stream(stream)
        , m_fd(fd)
        , m_path(test_support::makeScratchDir(QStringLiteral("console")) + "/out")
    {
        std::fflush(m_stream);
        m_saved = ::dup(m_fd);
        const int target = ::open(m_path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(target, m_fd);
        ::close(target);
    }
    QByteArray finish()
    {
        // Whatever the stream still buffers belongs to the capture, so it is flushed before the
        // descriptor is switched back.
        std::fflush(m_stream);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        return readFile(m_path);
    }

private:
    std::FILE* m_stream;
    int m_fd;
    QString m_path;
    int m_saved = -1;
};

TEST(ApplicationLoggerTest, ConsoleSplitsByLevelAndKeepsEmbeddedNul)
{
    // The explicit length is needed because a plain C string would end at the NUL: a, NUL, b, CR
    // and LF are five bytes.
    const QByteArray record("a\0b\r\n", 5);
    const std::pair<LogLevel::Value, bool> cases[] = {
        { LogLevel::Fatal, true },
        { LogLevel::Critical, true },
        { LogLevel::Warning, true },
        { LogLevel::Info, false },
        { LogLevel::Debug, false },
    };
    for (const auto& [level, toStderr] : cases) {
        StreamCapture out(stdout, STDOUT_FILENO);
        StreamCapture err(stderr, STDERR_FILENO);
        ApplicationLoggerImpl::writeToConsole(level, record);
        // Both streams are restored before anything is checked, so that a failure message reaches
        // the real console.
        const QByteArray errText = err.finish();
        const QByteArray outText = out.finish();
        EXPECT_EQ(toStderr ? errText : outText, record) << level;
        EXPECT_EQ(toStderr ? outText : errText, QByteArray()) << level;
    }
}

} // namespace
