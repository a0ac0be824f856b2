#pragma once

#include <QDebug>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <source_location>

// Lets a line that any sender can provoke be logged at most once per interval. The lines held
// back in an interval are told when it ends, by the last of them with the count of the others,
// so the log shows how many there were without growing with them, and a burst's last interval
// is not left untold. The end is kept by a timer of the thread that held the first line back;
// in a thread without an event loop, the next line that passes tells the count instead.
class LogRateLimiter {
public:
    // Writes one line; the count is the lines held back before it and not told yet, for
    // noteSuppressed. It may run after the call that handed it over, when the interval ends,
    // so it holds copies of what it tells, never references.
    using Write = std::function<void(qint64 suppressed)>;

    explicit LogRateLimiter(qint64 intervalMsec = 1000);
    ~LogRateLimiter();
    LogRateLimiter(const LogRateLimiter&) = delete;
    LogRateLimiter& operator=(const LogRateLimiter&) = delete;

    // Writes the line now when the interval allows, else holds it back. Uses the monotonic clock;
    // safe from several threads.
    void pass(Write write);
    // A line of that type (info, warning or critical) that fill writes, ended with the count, placed
    // in the log where the call stands.
    void passLine(QtMsgType type, std::function<void(QDebug&)> fill,
        std::source_location where = std::source_location::current());
    // The same at a given point of a monotonic clock in milliseconds, with no timer: the held
    // back lines are told by endIntervalAt or by the next line that passes.
    void passAt(qint64 nowMsec, Write write);
    // Tells the lines held back when their interval has ended by then.
    void endIntervalAt(qint64 nowMsec);

    // Ends a line that passed with the count of those held back before it, if there were any.
    static void noteSuppressed(QDebug& line, qint64 suppressed);

    // The limiter of one place in the code, made at its first line and kept for the process.
    static std::shared_ptr<LogRateLimiter> atPlace(const std::source_location& where);
    // Lets every place write its next line at once: for tests, which each begin afresh.
    static void forgetPlaces();

private:
    struct State;
    static void endInterval(const std::shared_ptr<State>& state, qint64 nowMsec);
    // Under the state's lock.
    static void scheduleEnd(const std::shared_ptr<State>& state, qint64 nowMsec);

    // Shared with the timer that ends an interval, which may outlive the limiter.
    const std::shared_ptr<State> m_state;
};

// One line that any client can provoke, as qCritical() or qWarning() writes it, but at most once a
// second from the place where it stands (the limiter of that place), the lines held back told by
// the last of them with their count: the who and what of that line stay in the log while a flood
// of them does not fill it. Built by the macros below, which stand where qCritical() would:
//   REDUV_LIMITED_CRITICAL() << "Wrong args:" << text;
class LimitedLogLine {
public:
    explicit LimitedLogLine(QtMsgType type, std::source_location where = std::source_location::current());
    ~LimitedLogLine();
    LimitedLogLine(const LimitedLogLine&) = delete;
    LimitedLogLine& operator=(const LimitedLogLine&) = delete;

    QDebug& stream() { return *m_stream; }

private:
    const QtMsgType m_type;
    const std::source_location m_where;
    QString m_text;
    std::optional<QDebug> m_stream;
};

#define REDUV_LIMITED_CRITICAL() LimitedLogLine(QtCriticalMsg).stream()
#define REDUV_LIMITED_WARNING() LimitedLogLine(QtWarningMsg).stream()
