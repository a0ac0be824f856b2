#include "GreenTimerContext.h"

#include <QThreadStorage>
#include <QTimer>
#include <QVarLengthArray>

#include <chrono>
#include <limits>

namespace {

constexpr int kGreenTimerTickMsec = 50;
// Half a tick: a deadline counts as due at the tick nearest to it.
constexpr qint64 kGreenTimerHalfTickMsec = 25;

// Thread-local storage: each thread reaches only its own context without a shared lock,
// and Qt deletes the context on its own thread when the thread finishes (after the
// thread's deferred deletions, while its event dispatcher still exists), so a thread
// created later can never be handed a stale one.
QThreadStorage<GreenTimerContext*>& greenTimerContexts()
{
    static QThreadStorage<GreenTimerContext*> storage;
    return storage;
}

// A plain copy of this thread's entry in the storage above, which is slower to ask.
thread_local GreenTimerContext* t_greenTimerContext = nullptr;

std::atomic<GreenTimerContext::Clock> g_greenTimerClock = nullptr;

// Saturating, so that an interval near the limits of its type cannot wrap round to a
// deadline on the wrong side of now.
qint64 greenTimerDeadline(qint64 now, qint64 intervalMsec)
{
    qint64 due = 0;
    if (__builtin_add_overflow(now, intervalMsec, &due)) {
        return intervalMsec > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    qint64 deadline = 0;
    if (__builtin_sub_overflow(due, kGreenTimerHalfTickMsec, &deadline)) {
        return std::numeric_limits<qint64>::min();
    }
    return deadline;
}

} // namespace

GreenTimerContext::GreenTimerContext()
    : m_tickTimer(new QTimer(this))
{
    connect(m_tickTimer, &QTimer::timeout, this, &GreenTimerContext::onTick);
    m_tickTimer->setInterval(kGreenTimerTickMsec);
    m_tickTimer->start();
}

GreenTimerContext::~GreenTimerContext()
{
    // Timers that outlive their thread are simply no longer running.
    for (auto entry = m_schedule.cbegin(); entry != m_schedule.cend(); ++entry) {
        GreenTimer* timer = entry->second.data();
        if (timer != nullptr && holds(timer, entry)) {
            timer->m_context.store(nullptr, std::memory_order_relaxed);
        }
    }
    if (t_greenTimerContext == this) {
        t_greenTimerContext = nullptr;
    }
}

GreenTimerContext* GreenTimerContext::forCurrentThread()
{
    if (t_greenTimerContext == nullptr) {
        QThreadStorage<GreenTimerContext*>& storage = greenTimerContexts();
        if (!storage.hasLocalData()) {
            storage.setLocalData(new GreenTimerContext());
        }
        t_greenTimerContext = storage.localData();
    }
    return t_greenTimerContext;
}

GreenTimerContext* GreenTimerContext::existingForCurrentThread()
{
    return t_greenTimerContext;
}

qint64 GreenTimerContext::now()
{
    if (const Clock clock = g_greenTimerClock.load(std::memory_order_relaxed)) {
        return clock();
    }
    // A monotonic clock: a step of the system clock must neither stall nor fire timers.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void GreenTimerContext::setClock(Clock clock)
{
    g_greenTimerClock.store(clock, std::memory_order_relaxed);
}

bool GreenTimerContext::holds(const GreenTimer* timer, GreenTimer::Schedule::const_iterator entry) const
{
    return timer->m_context.load(std::memory_order_relaxed) == this
        && GreenTimer::Schedule::const_iterator(timer->m_position) == entry;
}

void GreenTimerContext::schedule(GreenTimer* timer, qint64 intervalMsec)
{
    const qint64 deadline = greenTimerDeadline(now(), intervalMsec);
    // Inserting in front of lower_bound puts the entry first among equal deadlines, so
    // equal deadlines fire latest-scheduled first.
    if (isScheduled(timer)) {
        // A restart reuses the entry's node: no allocation, no search.
        auto node = m_schedule.extract(timer->m_position);
        node.key() = deadline;
        timer->m_position = m_schedule.insert(m_schedule.lower_bound(deadline), std::move(node));
        return;
    }
    // A timer still running on another thread leaves its entry there, and that thread's
    // tick drops it: no thread touches another's schedule.
    timer->m_position = m_schedule.emplace_hint(m_schedule.lower_bound(deadline), deadline, timer);
    timer->m_context.store(this, std::memory_order_relaxed);
}

void GreenTimerContext::unschedule(GreenTimer* timer)
{
    if (isScheduled(timer)) {
        m_schedule.erase(timer->m_position);
        timer->m_context.store(nullptr, std::memory_order_relaxed);
    }
}

bool GreenTimerContext::isScheduled(const GreenTimer* timer) const
{
    return timer->m_context.load(std::memory_order_relaxed) == this;
}

void GreenTimerContext::removeTimer(GreenTimer* timer)
{
    unschedule(timer);
}

void GreenTimerContext::onTick()
{
    const qint64 tickTime = now();
    // Guarded: a handler may delete a timer that is due later in the same tick.
    QVarLengthArray<QPointer<GreenTimer>, 32> due;
    while (!m_schedule.empty() && m_schedule.begin()->first < tickTime) {
        const auto entry = m_schedule.begin();
        GreenTimer* timer = entry->second.data();
        if (timer != nullptr && holds(timer, entry)) {
            timer->m_context.store(nullptr, std::memory_order_relaxed);
            due.append(std::move(entry->second));
        }
        m_schedule.erase(entry);
    }
    for (const QPointer<GreenTimer>& timer : due) {
        if (timer) {
            timer->fire();
        }
    }
}
