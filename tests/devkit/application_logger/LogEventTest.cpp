/*
 * Checks the value types behind the logger without writing any log file: level names, the limits
 * and comparison of settings, and the events built from Qt messages. Most tests walk a table of
 * inputs with the results expected for them. For events they follow a record from the raw Qt
 * message, through unescaping and the shortening of the signature, to the finished line with its
 * local time of day.
 */
#include "LogEvent.h"
#include "LogCapture.h"
#include "LoggerSettings.h"

#include <gmock/gmock.h>

#include <QDateTime>

namespace {

TEST(LogLevelTest, Names)
{
    // Lower numbers are more severe, starting with Fatal at 0.
    const std::pair<qint32, const char*> cases[] = {
        { 0, "Fatal" },
        { 1, "Critical" },
        { 2, "Warning" },
        { 3, "Info" },
        { 4, "Debug" },
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(LogLevel(value).name(), QString::fromLatin1(name));
    }
    LogCapture log;
    // A value outside 0 to 4 is no error for the caller: the number itself serves as the name, and
    // a critical message reports it.
    EXPECT_EQ(LogLevel(7).name(), QStringLiteral("7"));
    EXPECT_EQ(LogLevel(-1).name(), QStringLiteral("-1"));
    EXPECT_EQ(log.texts(QtCriticalMsg),
        QStringList({ QStringLiteral("Unexpected m_value: \"7\""), QStringLiteral("Unexpected m_value: \"-1\"") }));
}

TEST(LoggerSettingsTest, ClampsAndComparesWithoutNullFlag)
{
    struct Case {
        qint64 size;
        qint32 count;
        qint64 expectedSize;
        qint32 expectedCount;
    };
    // The size is held between 1048576 and 1073741824 bytes and the count between 1 and 1024: 1000
    // bytes becomes 1048576, and 5000 files become 1024. Values inside the range, the lower bounds
    // included, stay as they are.
    const Case cases[] = {
        { 1000, 0, 1048576, 1 },
        { 2000000000, 5000, 1073741824, 1024 },
        { 104857600, 50, 104857600, 50 },
        { 1048576, 1, 1048576, 1 },
        { -1, -1, 1048576, 1 },
    };
    for (const Case& c : cases) {
        const LoggerSettings settings(true, false, LogLevel::Debug, c.size, c.count, false, {}, {});
        EXPECT_FALSE(settings.isNull());
        EXPECT_EQ(settings.maxFileSize(), c.expectedSize);
        EXPECT_EQ(settings.maxFileCount(), c.expectedCount);
    }
    // Default settings are marked null and bypass the limits: their size is 0, below the smallest
    // size the other constructor lets through.
    const LoggerSettings null;
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(null.consoleOutput());
    EXPECT_EQ(null.level(), LogLevel(LogLevel::Critical));
    EXPECT_EQ(null.maxFileSize(), 0);
    const LoggerSettings a(true, true, LogLevel::Info, 2000000, 3, true, QStringLiteral("Foo*"), QStringLiteral("d"));
    EXPECT_EQ(
        a, LoggerSettings(true, true, LogLevel::Info, 2000000, 3, true, QStringLiteral("Foo*"), QStringLiteral("d")));
    // Only the last argument differs, so the comparison has to reach the final field.
    EXPECT_NE(
        a, LoggerSettings(true, true, LogLevel::Info, 2000000, 3, true, QStringLiteral("Foo*"), QStringLiteral("e")));
    EXPECT_NE(a, null);
}

TEST(LogEventTest, FromQtMessage)
{
    // Qt does not number its message types by severity, QtInfoMsg having been added after
    // QtFatalMsg, so each type needs its own mapping; a cast would give wrong levels.
    const std::pair<QtMsgType, LogLevel::Value> levels[] = {
        { QtDebugMsg, LogLevel::Debug },
        { QtInfoMsg, LogLevel::Info },
        { QtWarningMsg, LogLevel::Warning },
        { QtCriticalMsg, LogLevel::Critical },
        { QtFatalMsg, LogLevel::Fatal },
    };
    const QMessageLogContext context("src/foo.cpp", 42, "void Foo::bar(int)", "default");
    for (const auto& [type, level] : levels) {
        EXPECT_EQ(LogEvent::fromQtMessage(type, context, QStringLiteral("x")).level(), LogLevel(level));
    }

    // The event takes its time from the clock when it is created, so the value must lie between a
    // reading before and one after.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const LogEvent event = LogEvent::fromQtMessage(QtInfoMsg, context, QStringLiteral("Ready"));
    EXPECT_FALSE(event.isNull());
    EXPECT_EQ(event.category(), QStringLiteral("default"));
    EXPECT_EQ(event.file(), QStringLiteral("src/foo.cpp"));
    EXPECT_EQ(event.function(), QStringLiteral("void Foo::bar(int)"));
    EXPECT_EQ(event.line(), 42);
    EXPECT_GE(event.timeMs(), before);
    EXPECT_LE(event.timeMs(), QDateTime::currentMSecsSinceEpoch());

    // A default context holds null pointers for file, function and category. They must turn into
    // empty strings, and the line into 0.
    const LogEvent bare = LogEvent::fromQtMessage(QtInfoMsg, QMessageLogContext(), QStringLiteral("x"));
    EXPECT_EQ(bare.file(), QString());
    EXPECT_EQ(bare.function(), QString());
    EXPECT_EQ(bare.category(), QString());
    EXPECT_EQ(bare.line(), 0);

    EXPECT_TRUE(LogEvent().isNull());
    // Fatal has the value 0, so an event that was never filled in reports the most severe level;
    // isNull() is what tells it apart.
    EXPECT_EQ(LogEvent().level(), LogLevel(LogLevel::Fatal));
}

TEST(LogEventTest, UnescapesQtDebugEscapes)
{
    // In the raw strings a backslash and the letter after it are two characters, as QDebug writes
    // them. An escaped \r\n counts as one line end and gives one CRLF, and a lone \r or \n gives a
    // CRLF too, while a real newline stays as it is. A double backslash and an unknown escape such
    // as \x are left untouched.
    const std::pair<const char*, const char*> cases[] = {
        { R"(a\r\nb)", "a\r\nb" },
        { R"(a\rb)", "a\r\nb" },
        { R"(a\nb)", "a\r\nb" },
        { "a\nb", "a\nb" },
        { R"(a\tb)", "a\tb" },
        { R"("say \"hi\"")", R"("say "hi"")" },
        { R"(a\\b)", R"(a\\b)" },
        { R"(a\x)", R"(a\x)" },
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(LogEvent::fromQtMessage(QtInfoMsg, QMessageLogContext(), QString::fromUtf8(input)).message(),
            QString::fromUtf8(expected))
            << input;
    }
}

TEST(LogEventTest, ShortMethodName)
{
    // The result is the last class and its method, without outer namespaces, parameters or return
    // type. Separators inside template arguments do not count: in Box<std::map<int, int> > neither
    // the inner "::" nor the space ends the name. The brackets of operator<< and operator() belong
    // to the method, and a lambda is reported as the function around it. Without a class, "void"
    // is dropped but "int main" keeps its type.
    const std::pair<const char*, const char*> cases[] = {
        { "void __thiscall Foo::bar(int)", "Foo::bar" },
        { "bool ns::Cls::run(const QString &)", "Cls::run" },
        { "int main(int, char **)", "int main" },
        { "__cdecl Foo::Foo(int &,char **)", "__cdecl Foo::Foo" },
        { "void Foo::bar(int)", "Foo::bar" },
        { "QString a::b::C::toString() const", "C::toString" },
        { "", "" },
        { "::", "" },
        // g++ writes return types and specifiers.
        { "static void CoreCrashReporter::onCrashReport(const QString&)", "CoreCrashReporter::onCrashReport" },
        { "QString User::toString() const", "User::toString" },
        { "int ExecutionMonitor::execute(const std::function<void()>&)", "ExecutionMonitor::execute" },
        { "virtual const char* ns::Foo::name() const", "Foo::name" },
        { "ns::Box<T>& ns::Box<T>::operator<<(int) [with T = int]", "Box<T>::operator<<" },
        { "bool ns::Box<T>::operator()(int) const [with T = int]", "Box<T>::operator()" },
        { "static void ns::Box<std::map<int, int> >::make()", "Box<std::map<int, int> >::make" },
        { "Foo::bar()::<lambda(int)>", "Foo::bar" },
        { "void {anonymous}::helper()", "{anonymous}::helper" },
        { "int main(int, char**)", "int main" },
        { "void helper()", "helper" },
    };
    for (const auto& [function, expected] : cases) {
        const LogEvent event(LogLevel::Info, {}, {}, QString::fromLatin1(function), 1, {}, 0);
        EXPECT_EQ(event.shortMethodName(), QString::fromLatin1(expected)) << function;
    }
}

TEST(LogEventTest, LogLine)
{
    // Built from local time because the line shows local time: 7 seconds and 15 milliseconds must
    // appear as 07:015, padded with zeros.
    const qint64 time = QDateTime(QDate(2025, 9, 24), QTime(14, 3, 7, 15)).toMSecsSinceEpoch();
    struct Case {
        LogLevel level;
        const char* function;
        qint32 line;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        { LogLevel::Info, "void Foo::bar(int)", 42, "Ready", "14:03:07:015 INFO Foo::bar:42 - Ready" },
        { LogLevel::Info, "", 0, "Ready", "14:03:07:015 INFO :0 - Ready" },
        { LogLevel::Debug, "void A::b()", 7, "[pre]x[/pre] y[pre]", "14:03:07:015 DEBUG A::b:7 - x y" },
        { LogLevel::Warning, "void A::b()", 7, "ü\r\nz", "14:03:07:015 WARNING A::b:7 - ü\r\nz" },
        { LogLevel::Critical, "void A::b()", 7, "c", "14:03:07:015 CRITICAL A::b:7 - c" },
        { LogLevel::Fatal, "void A::b()", 7, "f", "14:03:07:015 FATAL A::b:7 - f" },
    };
    for (const Case& c : cases) {
        const LogEvent event(
            c.level, {}, {}, QString::fromUtf8(c.function), c.line, QString::fromUtf8(c.message), time);
        EXPECT_EQ(event.toLogLine(), QString::fromUtf8(c.expected));
        // The UTF-8 form must have the same bytes as the text form once encoded; the case with "ü"
        // would reveal a different encoding.
        EXPECT_EQ(event.toLogLineUtf8(), QByteArray(c.expected));
    }
}

// Times of day across second boundaries, in and out of order, and before 1970: each line has
// its own second, whatever line came before it.
TEST(LogEventTest, TimeOfDayAcrossSeconds)
{
    const qint64 base = QDateTime(QDate(2025, 9, 24), QTime(14, 3, 7, 0)).toMSecsSinceEpoch();
    // At UTC this is -1999 ms. Division that rounds towards zero would give second -1, but the
    // time lies in second -2 with 1 ms gone, hence 58:001.
    const qint64 before1970 = QDateTime(QDate(1969, 12, 31), QTime(23, 59, 58, 1)).toMSecsSinceEpoch();
    // The order of the rows matters: base + 1000 steps into the next second, and base - 1 then
    // goes back two. A time of day kept from the previous row and wrongly reused would show here.
    const struct {
        qint64 timeMs;
        const char* expected;
    } cases[] = {
        { base + 999, "14:03:07:999" },
        { base + 1000, "14:03:08:000" },
        { base + 1001, "14:03:08:001" },
        { base - 1, "14:03:06:999" },
        { base, "14:03:07:000" },
        { before1970, "23:59:58:001" },
        { before1970 + 998, "23:59:58:999" },
        { before1970 + 999, "23:59:59:000" },
    };
    for (const auto& c : cases) {
        const LogEvent event(LogLevel::Info, {}, {}, QString(), 0, QStringLiteral("m"), c.timeMs);
        EXPECT_EQ(event.toLogLine().left(12), QString::fromLatin1(c.expected)) << c.timeMs;
    }
}

} // namespace
