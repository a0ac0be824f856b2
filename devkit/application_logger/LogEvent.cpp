#include "LogEvent.h"

#include "StringUtil.h"

#include <QDateTime>
#include <QStringList>

#include <limits>

namespace {

// "A::B" of the last two parts; the one part alone; empty without parts.
QString lastTwoParts(const QStringList& parts)
{
    if (parts.size() >= 2) {
        return parts.at(parts.size() - 2) + QLatin1String("::") + parts.last();
    }
    return parts.isEmpty() ? QString() : parts.first();
}

// MSVC writes its calling convention into every signature; the original steps below were
// made for that form and stay as they are for it.
bool isMsvcSignature(const QString& function)
{
    static const char* const conventions[]
        = { "__cdecl ", "__thiscall ", "__stdcall ", "__fastcall ", "__vectorcall ", "__clrcall " };
    for (const char* convention : conventions) {
        if (function.contains(QLatin1String(convention))) {
            return true;
        }
    }
    return false;
}

// The steps the short name was first defined by, applied to the signature text as it stands.
QString literalShortMethodName(const QString& function)
{
    QString name = function;
    const qsizetype parenthesis = name.lastIndexOf(QLatin1Char('('));
    if (parenthesis >= 0) {
        name.truncate(parenthesis);
    }
    const qsizetype callingConvention = name.indexOf(QLatin1String(" __thiscall "));
    if (callingConvention >= 0) {
        name.remove(callingConvention, 11);
    }
    if (name.startsWith(QLatin1String("void "))) {
        name.remove(0, 5);
    }
    return lastTwoParts(name.split(QLatin1String("::"), Qt::SkipEmptyParts));
}

// "hh:mm:ss:zzz" in local time. The local time of a second is kept per thread: converting it
// consults the time zone (a file system call each time), and a busy server logs many lines
// within one second.
QString timeOfDayText(qint64 timeMs)
{
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local QString cachedText;
    const qint64 second = timeMs >= 0 ? timeMs / 1000 : -((-timeMs + 999) / 1000);
    if (second != cachedSecond) {
        cachedText = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("hh:mm:ss:"));
        cachedSecond = second;
    }
    return cachedText + QStringLiteral("%1").arg(timeMs - second * 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

LogEvent::LogEvent(LogLevel level, const QString& category, const QString& file, const QString& function, qint32 line,
    const QString& message, qint64 timeMs)
    : m_isNull(false)
    , m_level(level)
    , m_category(category)
    , m_file(file)
    , m_function(function)
    , m_line(line)
    , m_message(message)
    , m_timeMs(timeMs)
{
}

LogLevel LogEvent::levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LogLevel::Debug;
    case QtInfoMsg:
        return LogLevel::Info;
    case QtWarningMsg:
        return LogLevel::Warning;
    case QtCriticalMsg:
        return LogLevel::Critical;
    case QtFatalMsg:
        return LogLevel::Fatal;
    }
    return LogLevel::Debug;
}

LogEvent LogEvent::fromQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const LogLevel level = levelOf(type);

    // Qt's debug stream escapes line breaks, tabs and quotes inside quoted strings; the
    // record shows them as they are.
    QString text = message;
    text.replace(QLatin1String("\\r\\n"), QLatin1String("\r\n"));
    text.replace(QLatin1String("\\r"), QLatin1String("\r\n"));
    text.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
    text.replace(QLatin1String("\\t"), QLatin1String("\t"));
    text.replace(QLatin1String("\\\""), QLatin1String("\""));

    return LogEvent(level, QString::fromUtf8(context.category), QString::fromUtf8(context.file),
        QString::fromUtf8(context.function), context.line, text, QDateTime::currentMSecsSinceEpoch());
}

QString LogEvent::shortMethodName() const
{
    if (m_hasShortMethodName) {
        return m_shortMethodName;
    }
    // g++ writes return types and specifiers ("static void Foo::bar(int)", "QString
    // Foo::toString() const"); they are dropped first. A free function's name without a
    // class keeps the original steps ("int main(int, char **)" gives "int main").
    const QStringList parts
        = isMsvcSignature(m_function) ? QStringList() : StringUtil::methodNamePartsFromSignature(m_function);
    m_shortMethodName = parts.size() >= 2 ? lastTwoParts(parts) : literalShortMethodName(m_function);
    m_hasShortMethodName = true;
    return m_shortMethodName;
}

QString LogEvent::toLogLine() const
{
    return QString::fromUtf8(toLogLineUtf8());
}

QByteArray LogEvent::toLogLineUtf8() const
{
    if (m_hasLogLine) {
        return m_logLine;
    }
    QString line = timeOfDayText(m_timeMs) + QLatin1Char(' ') + m_level.name().toUpper() + QLatin1Char(' ')
        + shortMethodName() + QLatin1Char(':') + QString::number(m_line) + QLatin1String(" - ") + m_message;
    line.remove(QLatin1String("[pre]"));
    line.remove(QLatin1String("[/pre]"));
    m_logLine = line.toUtf8();
    m_hasLogLine = true;
    return m_logLine;
}
