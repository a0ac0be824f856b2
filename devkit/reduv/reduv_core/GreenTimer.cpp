#include "GreenTimer.h"

#include "GreenTimerContext.h"

GreenTimer::GreenTimer(QObject* parent)
    : QObject(parent)
{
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
    GreenTimerContext::forCurrentThread()->unschedule(this);
}

bool GreenTimer::isActive() const
{
    return GreenTimerContext::forCurrentThread()->isScheduled(this);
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
