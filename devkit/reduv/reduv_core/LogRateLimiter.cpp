#include "LogRateLimiter.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QDebug>
#include <QTimer>

#include <map>
#include <mutex>
#include <utility>

struct LogRateLimiter::State {
    explicit State(qint64 interval)
        : intervalMsec(interval)
    {
    }

    const qint64 intervalMsec;
    std::mutex mutex;
    qint64 lastPassedMsec = 0;
    bool hasPassed = false;
    qint64 heldBack = 0;
    // The last line held back, which tells the others when the interval ends.
    Write lastHeldBack;
    bool isEndScheduled = false;
};

namespace {

qint64 monotonicNowMsec()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

LogRateLimiter::LogRateLimiter(qint64 intervalMsec)
    : m_state(std::make_shared<State>(intervalMsec))
{
}

LogRateLimiter::~LogRateLimiter() = default;

void LogRateLimiter::pass(Write write)
{
    const qint64 now = monotonicNowMsec();
    passAt(now, std::move(write));
    const std::lock_guard lock(m_state->mutex);
    scheduleEnd(m_state, now);
}

void LogRateLimiter::passLine(QtMsgType type, std::function<void(QDebug&)> fill, std::source_location where)
{
    pass([type, fill = std::move(fill), where](qint64 suppressed) {
        QMessageLogger logger(where.file_name(), int(where.line()), where.function_name());
        QDebug line = type == QtCriticalMsg ? logger.critical() : type == QtInfoMsg ? logger.info() : logger.warning();
        fill(line);
        noteSuppressed(line, suppressed);
    });
}

void LogRateLimiter::scheduleEnd(const std::shared_ptr<State>& state, qint64 nowMsec)
{
    if (state->heldBack == 0 || state->isEndScheduled || QAbstractEventDispatcher::instance() == nullptr) {
        return;
    }
    state->isEndScheduled = true;
    const qint64 remaining = std::max(qint64(0), state->lastPassedMsec + state->intervalMsec - nowMsec);
    QTimer::singleShot(std::chrono::milliseconds(remaining), Qt::PreciseTimer, [state] {
        const qint64 now = monotonicNowMsec();
        {
            const std::lock_guard lock(state->mutex);
            state->isEndScheduled = false;
            // A line that passed meanwhile began another interval, which has its own end.
            if (now - state->lastPassedMsec < state->intervalMsec) {
                scheduleEnd(state, now);
                return;
            }
        }
        endInterval(state, now);
    });
}

void LogRateLimiter::passAt(qint64 nowMsec, Write write)
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    if (state.hasPassed && nowMsec - state.lastPassedMsec < state.intervalMsec) {
        ++state.heldBack;
        state.lastHeldBack = std::move(write);
        return;
    }
    state.hasPassed = true;
    state.lastPassedMsec = nowMsec;
    const qint64 suppressed = state.heldBack;
    state.heldBack = 0;
    state.lastHeldBack = nullptr;
    lock.unlock();
    write(suppressed);
}

void LogRateLimiter::endIntervalAt(qint64 nowMsec)
{
    endInterval(m_state, nowMsec);
}

void LogRateLimiter::endInterval(const std::shared_ptr<State>& state, qint64 nowMsec)
{
    std::unique_lock lock(state->mutex);
    if (state->heldBack == 0 || !state->lastHeldBack || nowMsec - state->lastPassedMsec < state->intervalMsec) {
        return;
    }
    // The line that tells them counts as one that passed: the next waits a whole interval.
    state->lastPassedMsec = nowMsec;
    const Write write = std::move(state->lastHeldBack);
    state->lastHeldBack = nullptr;
    const qint64 others = state->heldBack - 1;
    state->heldBack = 0;
    lock.unlock();
    write(others);
}

void LogRateLimiter::noteSuppressed(QDebug& line, qint64 suppressed)
{
    if (suppressed > 0) {
        line.noquote() << QStringLiteral("(%1 more since the last such line)").arg(suppressed);
    }
}

namespace {

struct Places {
    std::mutex mutex;
    // By file name and line: a place's texts are static, so the key lives as long as the process.
    std::map<std::pair<const char*, quint32>, std::shared_ptr<LogRateLimiter>> limiters;
};

Places& places()
{
    static Places places;
    return places;
}

} // namespace

std::shared_ptr<LogRateLimiter> LogRateLimiter::atPlace(const std::source_location& where)
{
    Places& all = places();
    const std::lock_guard lock(all.mutex);
    std::shared_ptr<LogRateLimiter>& limiter = all.limiters[{ where.file_name(), quint32(where.line()) }];
    if (!limiter) {
        limiter = std::make_shared<LogRateLimiter>();
    }
    return limiter;
}

void LogRateLimiter::forgetPlaces()
{
    Places& all = places();
    const std::lock_guard lock(all.mutex);
    // A limiter in use on another thread, and the timer that may still end its interval, hold
    // their own references.
    all.limiters.clear();
}

LimitedLogLine::LimitedLogLine(QtMsgType type, std::source_location where)
    : m_type(type)
    , m_where(where)
{
    m_stream.emplace(&m_text);
}

LimitedLogLine::~LimitedLogLine()
{
    m_stream.reset();
    // The stream leaves the blank it puts after each item, which a logged line drops.
    if (m_text.endsWith(QLatin1Char(' '))) {
        m_text.chop(1);
    }
    LogRateLimiter::atPlace(m_where)->passLine(
        m_type, [text = std::move(m_text)](QDebug& line) { line.noquote() << text; }, m_where);
}
