/*
 * Logs critical messages of category "crash" and checks the report files that result: their bytes,
 * names, order in the listing, deletion, and writing without a free descriptor. The reports go to
 * one directory shared by the tests, so the fixture empties it before each test and resets the
 * logger's settings afterwards. Timestamps and names have a resolution of one second, so the tests
 * allow for the clock moving on while a report is written.
 */
#include "ApplicationLoggerImpl.h"
#include "LoggerTestSupport.h"
#include "OpenFilesHeadroom.h"
#include "Sanitizers.h"
#include "TestEnvironment.h"

#include <gmock/gmock.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

using application_logger_impl::ApplicationLoggerImpl;
using namespace logger_test;

namespace {

// Builds the text expected before the message in a report. The platform name is asked from the
// running system, so the test does not depend on the machine. The header contains two blank lines,
// which other tests use to find where the message begins.
QByteArray header(const QDateTime& time)
{
    return "Please, send this crash report to application manufacturer.\r\n\r\nTimestamp: "
        + time.toString(Qt::TextDate).toUtf8() + "\r\nApplication: Pelgar Server\r\nVersion: 2.6.1.25092914\r\n"
        + "Platform: " + QSysInfo::prettyProductName().toUtf8() + "\r\n\r\n";
}

class CrashReportTest : public ::testing::Test {
protected:
    // Reports of earlier tests lie in the same directory and would upset the counts.
    void SetUp() override { logger()->deleteCrashReports(); }
    void TearDown() override { logger()->setSettings(settingsWith(LogLevel::Debug)); }

    // The contents of every report, oldest first.
    static QList<QByteArray> reports()
    {
        QList<QByteArray> result;
        for (const QFileInfo& file : logger()->crashReportFileNames()) {
            result.append(readFile(file.absoluteFilePath()));
        }
        return result;
    }
};

TEST_F(CrashReportTest, CrashCategoryCriticalWritesReportWhateverTheFilters)
{
    // Each of these would drop the record below: the first by its level, the second because it
    // names another class, the third because an empty pattern list passes no method.
    const LoggerSettings filters[] = {
        settingsWith(LogLevel::Fatal),
        settingsWith(LogLevel::Debug, false, {}, true, QStringLiteral("Other::*")),
        settingsWith(LogLevel::Debug, false, {}, true, QString()),
    };
    for (const LoggerSettings& settings : filters) {
        logger()->deleteCrashReports();
        logger()->setSettings(settings);
        // Mixes a bare newline, quotes, a CRLF, a non-ASCII letter and a space at the end, so that
        // unescaping, newline conversion or trimming would show up in the bytes.
        const QString text = QStringLiteral("Line one\nline \"two\"\r\nü ");
        // The header shows whole seconds. Should the second change while the report is written,
        // its time matches one of the two readings.
        const QDateTime before = QDateTime::currentDateTime();
        from("void Foo::crash()", 1, "crash").critical().noquote() << text;
        const QDateTime after = QDateTime::currentDateTime();

        const QList<QByteArray> written = reports();
        ASSERT_EQ(written.size(), 1);
        // Exact bytes; the report text is kept as it came, without a line end after it.
        EXPECT_TRUE(
            written.first() == header(before) + text.toUtf8() || written.first() == header(after) + text.toUtf8())
            << written.first().toStdString();
        const QFileInfo file = logger()->crashReportFileNames().first();
        // The day comes first here, unlike in the names of log files, which begin with the year.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^crash-\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d\\.log$"))
                        .match(file.fileName())
                        .hasMatch());
        EXPECT_EQ(file.absolutePath(),
            QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Pelgar/Pelgar Server/crash_reports");
    }
}

// Each message misses a condition: the first two have the wrong level, the others the wrong
// category, where "crash2" and "Crash" show that the whole name counts, case included.
TEST_F(CrashReportTest, OnlyCriticalMessagesOfCategoryCrash)
{
    from("void F::g()", 1, "crash").warning() << "w";
    from("void F::g()", 1, "crash").debug() << "d";
    from("void F::g()", 1, "crash2").critical() << "c";
    from("void F::g()", 1, "Crash").critical() << "c";
    from("void F::g()").critical() << "c";
    EXPECT_TRUE(logger()->crashReportFileNames().isEmpty());
}

TEST_F(CrashReportTest, WritingIsLoggedAndTheMessageRecordedAsUsual)
{
    EventRecorder recorder;
    from("void Foo::crash()", 3, "crash").critical().noquote() << "boom";
    // The report is written before the message itself is recorded, so the note about the file
    // comes first and "boom" second.
    ASSERT_EQ(recorder.events.size(), 2);
    const QString path = QDir::toNativeSeparators(logger()->crashReportFileNames().first().absoluteFilePath());
    EXPECT_EQ(recorder.events[0].message(), QStringLiteral("Wrote new Crash Report by path:  \"%1\"").arg(path));
    EXPECT_EQ(recorder.events[0].level(), LogLevel(LogLevel::Debug));
    EXPECT_EQ(recorder.events[1].message(), QStringLiteral("boom"));
    EXPECT_EQ(recorder.events[1].category(), QStringLiteral("crash"));
}

TEST_F(CrashReportTest, ReportsInTheSameSecondAreAllKept)
{
    for (int i = 0; i < 3; ++i) {
        // The rounds normally fall within one second and so ask for the same file name; the later
        // ones have to find another.
        from("void Foo::crash()", 1, "crash").critical().noquote() << "report" << i;
    }
    QStringList texts;
    for (const QByteArray& report : reports()) {
        // Cutting at blank lines gives the request to send the report as section 0, the details as
        // section 1 and the message from section 2 on.
        texts.append(QString::fromUtf8(report).section(QStringLiteral("\r\n\r\n"), 2));
    }
    // Reports written this close together have no dependable order in the listing.
    texts.sort();
    EXPECT_EQ(texts, QStringList({ "report 0", "report 1", "report 2" }));
    // Nothing but the reports: no temporary file is left behind, hidden or not.
    EXPECT_EQ(logger()->crashReportsDir().entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// A report is written under a temporary name first; a name that is already taken, even by a
// report that another process is still writing, is never replaced.
TEST_F(CrashReportTest, ExistingReportIsNeverReplaced)
{
    const QDir dir = logger()->crashReportsDir();
    // This second and the next: the report falls into one of them.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int second = 0; second <= 1; ++second) {
        taken.append(QStringLiteral("crash-") + now.addSecs(second).toString(QStringLiteral("dd-MM-yyyy-hh-mm-ss"))
            + QStringLiteral(".log"));
        QFile file(dir.filePath(taken.last()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("other");
    }
    from("void Foo::crash()", 1, "crash").critical().noquote() << "new";
    for (const QString& name : taken) {
        // The files placed here must keep their bytes: a report that replaced or extended one of
        // them would change "other".
        EXPECT_EQ(readFile(dir.filePath(name)), QByteArray("other"));
    }
    const QList<QByteArray> written = reports();
    // Two are the files placed above; the third is the report, which had to take yet another name.
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(std::count_if(written.begin(), written.end(),
                  [](const QByteArray& report) { return report.endsWith("\r\n\r\nnew"); }),
        1);
}

TEST_F(CrashReportTest, ListingIsOldestFirstAndDeletionTakesEveryLogFile)
{
    const QDir dir = logger()->crashReportsDir();
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    // The numbers are seconds before base. Sorted by age the log files run 120, 60, 0, which
    // differs from their order by name.
    const std::pair<const char*, int> files[] = {
        { "crash-b.log", 0 },
        { "crash-a.log", 120 },
        { "other.LOG", 60 },
        { "notes.txt", 30 },
    };
    for (const auto& [name, age] : files) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setFileTime(base.addSecs(-age), QFileDevice::FileModificationTime);
    }
    // A directory whose name ends like a log file must be neither listed nor deleted.
    ASSERT_TRUE(dir.mkdir(QStringLiteral("sub.log")));
    QStringList names;
    for (const QFileInfo& file : logger()->crashReportFileNames()) {
        names.append(file.fileName());
    }
    EXPECT_EQ(names, QStringList({ "crash-a.log", "other.LOG", "crash-b.log" }));

    logger()->deleteCrashReports();
    EXPECT_TRUE(logger()->crashReportFileNames().isEmpty());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("notes.txt"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("sub.log"))).isDir());
    // deleteCrashReports() leaves directories alone, so the test removes its own.
    dir.rmdir(QStringLiteral("sub.log"));
}

TEST_F(CrashReportTest, NewFileNameIsTheCurrentSecond)
{
    const QString before
        = QStringLiteral("crash-") + QDateTime::currentDateTime().toString("dd-MM-yyyy-hh-mm-ss") + ".log";
    // The name is asked for between two clock readings and must equal one of them, even if the
    // second changes in between.
    const QString name = logger()->newCrashReportFileName();
    const QString after
        = QStringLiteral("crash-") + QDateTime::currentDateTime().toString("dd-MM-yyyy-hh-mm-ss") + ".log";
    EXPECT_TRUE(name == before || name == after) << name.toStdString();
}

// A process that ends because it ran out of descriptors still writes its report: the logger holds
// one for it from the start, and takes it again after the report for the next one.
TEST_F(CrashReportTest, AReportIsWrittenWhenNoDescriptorIsLeft)
{
    // The test depends on an exact number of free descriptors, which a runtime that opens its own
    // would disturb.
    if (builtWithSanitizers()) {
        GTEST_SKIP() << "the sanitizers' runtime opens descriptors of its own for its checks";
    }
    // The first round uses up the descriptor held in reserve; the second succeeds only if the
    // logger took it back after the first report.
    for (const char* text : { "out of descriptors", "still out of descriptors" }) {
        // Lives for one round, so that descriptors are available again when the reports are read
        // below.
        const OpenFilesHeadroom none(0);
        QFile probe(QDir::temp().filePath(QStringLiteral("crash-report-probe")));
        // Proves the shortage: if an ordinary file could still be opened, a written report would
        // say nothing about the reserve.
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly)) << "a descriptor was left";
        from("void Foo::crash()", 1, "crash").critical().noquote() << text;
    }
    const QList<QByteArray> written = reports();
    ASSERT_EQ(written.size(), 2);
    // Written within the same second, the two may be listed in either order.
    EXPECT_EQ(std::count_if(written.cbegin(), written.cend(),
                  [](const QByteArray& report) { return report.endsWith("\r\n\r\nout of descriptors"); }),
        1);
    // The blank line in the suffix tells the two apart: without it, the check before this one
    // would count this text as well, since it ends in the same words.
    EXPECT_EQ(std::count_if(written.cbegin(), written.cend(),
                  [](const QByteArray& report) { return report.endsWith("\r\n\r\nstill out of descriptors"); }),
        1);
}

} // namespace
