/*
 * Collects Qt log messages through a process-wide handler and measures the spacing of timestamped
 * log lines. The static handler finds the live capture through a global pointer and appends to its
 * list. One mutex guards that pointer and another the list; the handler takes them in that order,
 * while readers take only the second.
 */
#include "LogCapture.h"

#include "LogRateLimiter.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {
// Held while a handler uses the active capture: a thread that logs as the capture goes must
// not write into a destroyed one.
QMutex g_activeMutex;
LogCapture* g_active = nullptr;
} // namespace

LogCapture::LogCapture()
{
    // What a test captures does not depend on the lines an earlier test wrote from the same places.
    LogRateLimiter::forgetPlaces();
    {
        // The pointer is set before the handler is installed, so that the first message to reach
        // the handler already finds its capture.
        const QMutexLocker active(&g_activeMutex);
        g_active = this;
    }
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    // New messages go back to the previous handler first; taking the mutex then waits for a
    // handler call still appending, before the members are destroyed.
    qInstallMessageHandler(m_previous);
    const QMutexLocker active(&g_activeMutex);
    g_active = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QMutexLocker active(&g_activeMutex);
    LogCapture* self = g_active;
    // A thread that entered the handler before it was replaced may get the mutex only after the
    // pointer was cleared; its message is dropped.
    if (self == nullptr) {
        return;
    }
    QMutexLocker locker(&self->m_mutex);
    self->m_entries.append({ type, QString::fromUtf8(context.category ? context.category : ""), text,
        QString::fromUtf8(context.file ? context.file : ""), context.line,
        QString::fromUtf8(context.function ? context.function : "") });
}

QList<LogCapture::Entry> LogCapture::entries() const
{
    QMutexLocker locker(&m_mutex);
    return m_entries;
}

QStringList LogCapture::texts() const
{
    QStringList result;
    // Walks a copy, so the list's mutex is not held during the loop and other threads can go on
    // logging.
    for (const Entry& e : entries()) {
        result.append(e.text);
    }
    return result;
}

QStringList LogCapture::texts(QtMsgType type) const
{
    QStringList result;
    for (const Entry& e : entries()) {
        if (e.type == type) {
            result.append(e.text);
        }
    }
    return result;
}

bool LogCapture::contains(const QString& fragment) const
{
    for (const Entry& e : entries()) {
        if (e.text.contains(fragment)) {
            return true;
        }
    }
    return false;
}

int LogCapture::count() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_entries.size());
}

void LogCapture::clear()
{
    LogRateLimiter::forgetPlaces();
    QMutexLocker locker(&m_mutex);
    m_entries.clear();
}

int smallestGapBetweenLogLines(const QString& log, const QString& text)
{
    static const QRegularExpression stamp(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d):(\\d{3}) "));
    QList<int> times;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = stamp.match(line);
        if (match.hasMatch() && line.contains(text)) {
            // Milliseconds since midnight: 00:01:02:500 gives (0 * 60 + 1) * 60 + 2 = 62 seconds,
            // so 62500.
            times.append(
                ((match.captured(1).toInt() * 60 + match.captured(2).toInt()) * 60 + match.captured(3).toInt()) * 1000
                + match.captured(4).toInt());
        }
    }
    // Lines of several threads may stand out of their times' order.
    std::sort(times.begin(), times.end());
    // Negative means no gap yet, so a gap of 0 between two lines of the same millisecond counts as
    // the smallest.
    int smallest = -1;
    for (qsizetype i = 1; i < times.size(); ++i) {
        const int gap = times.at(i) - times.at(i - 1);
        smallest = smallest < 0 ? gap : std::min(smallest, gap);
    }
    return smallest;
}
