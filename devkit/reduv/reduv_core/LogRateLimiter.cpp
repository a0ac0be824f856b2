#include "LogRateLimiter.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QDebug>
#include <QTimer>

#include <mutex>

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

void LogRateLimiter::passLine(QtMsgType type, std::function<void(QDebug&)> fill)
{
    pass([type, fill = std::move(fill)](qint64 suppressed) {
        QMessageLogger logger;
        QDebug line = type == QtCriticalMsg ? logger.critical() : logger.warning();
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
