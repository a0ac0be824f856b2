#include "GreenTimerContext.h"

#include "GreenTimer.h"

#include <QList>
#include <QThreadStorage>
#include <QTimer>

#include <chrono>

namespace {

constexpr int kTickMsec = 50;
// Half a tick: a deadline counts as due at the tick nearest to it.
constexpr qint64 kHalfTickMsec = 25;

// Thread-local storage: each thread reaches only its own context without a shared lock,
// and Qt deletes the context on its own thread when the thread finishes (after the
// thread's deferred deletions, while its event dispatcher still exists), so a thread
// created later can never be handed a stale one.
QThreadStorage<GreenTimerContext*>& contexts()
{
    static QThreadStorage<GreenTimerContext*> storage;
    return storage;
}

}  // namespace

GreenTimerContext::GreenTimerContext()
    : m_tickTimer(new QTimer(this))
{
    connect(m_tickTimer, &QTimer::timeout, this, &GreenTimerContext::onTick);
    m_tickTimer->setInterval(kTickMsec);
    m_tickTimer->start();
}

GreenTimerContext::~GreenTimerContext() = default;

GreenTimerContext* GreenTimerContext::forCurrentThread()
{
    QThreadStorage<GreenTimerContext*>& storage = contexts();
    if (!storage.hasLocalData()) {
        storage.setLocalData(new GreenTimerContext());
    }
    return storage.localData();
}

qint64 GreenTimerContext::now()
{
    // A monotonic clock: a step of the system clock must neither stall nor fire timers.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void GreenTimerContext::schedule(GreenTimer* timer, qint64 intervalMsec)
{
    eraseEntriesOf(timer);
    disconnect(timer, &QObject::destroyed, this, &GreenTimerContext::removeTimer);
    const qint64 deadline = now() + intervalMsec - kHalfTickMsec;
    // The hint puts it in front of its equal range: equal deadlines fire latest-scheduled first.
    m_schedule.emplace_hint(m_schedule.lower_bound(deadline), deadline, timer);
    connect(timer, &QObject::destroyed, this, &GreenTimerContext::removeTimer);
}

void GreenTimerContext::unschedule(GreenTimer* timer)
{
    eraseEntriesOf(timer);
    disconnect(timer, &QObject::destroyed, this, &GreenTimerContext::removeTimer);
}

bool GreenTimerContext::isScheduled(const GreenTimer* timer) const
{
    for (const auto& entry : m_schedule) {
        if (entry.second == timer) {
            return true;
        }
    }
    return false;
}

void GreenTimerContext::removeTimer()
{
    // A destroyed timer's guarded pointers are already null when its destroyed signal runs.
    eraseEntriesOf(nullptr);
}

void GreenTimerContext::eraseEntriesOf(const GreenTimer* timer)
{
    for (auto it = m_schedule.begin(); it != m_schedule.end();) {
        if (it->second.data() == timer) {
            it = m_schedule.erase(it);
        } else {
            ++it;
        }
    }
}

void GreenTimerContext::onTick()
{
    const qint64 tickTime = now();
    QList<QPointer<GreenTimer>> due;
    while (!m_schedule.empty() && m_schedule.begin()->first < tickTime) {
        due.append(m_schedule.begin()->second);
        m_schedule.erase(m_schedule.begin());
    }
    for (const QPointer<GreenTimer>& timer : due) {
        if (timer) {
            timer->fire();
        }
    }
}
