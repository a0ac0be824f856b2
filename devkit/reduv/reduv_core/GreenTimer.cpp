#include "GreenTimer.h"

#include "GreenTimerContext.h"

GreenTimer::GreenTimer(QObject* parent)
    : QObject(parent)
{
}

GreenTimer::~GreenTimer()
{
    // Deleted on another thread, the timer leaves a guarded entry that its own thread's
    // tick drops unfired.
    if (GreenTimerContext* context = runningContext()) {
        context->removeTimer(this);
    }
}

void GreenTimer::setInterval(qint64 msec)
{
    m_interval = msec;
}

void GreenTimer::setSingleShot(bool singleShot)
{
    m_isSingleShot = singleShot;
}

void GreenTimer::start()
{
    GreenTimerContext::forCurrentThread()->schedule(this, m_interval);
}

void GreenTimer::start(qint64 msec)
{
    m_interval = msec;
    start();
}

void GreenTimer::stop()
{
    if (GreenTimerContext* context = runningContext()) {
        context->unschedule(this);
    }
}

bool GreenTimer::isActive() const
{
    return runningContext() != nullptr;
}

GreenTimerContext* GreenTimer::runningContext() const
{
    GreenTimerContext* context = m_context.load(std::memory_order_relaxed);
    return context != nullptr && context == GreenTimerContext::existingForCurrentThread() ? context : nullptr;
}

void GreenTimer::fire()
{
    // Re-armed before the signal, so a handler sees a periodic timer running and may
    // stop, restart or delete it.
    if (!m_isSingleShot) {
        GreenTimerContext::forCurrentThread()->schedule(this, m_interval);
    }
    emit timeout();
}
