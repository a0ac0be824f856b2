#include "EventLoopFreezeLogger.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

namespace {
constexpr int kServiceIntervalMs = 100;
// Lateness up to this much is ordinary scheduling noise.
constexpr qint64 kToleratedLatenessMs = 100;
} // namespace

EventLoopFreezeLogger::EventLoopFreezeLogger(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    // A monotonic clock: a wall clock set forward or back is no freeze.
    m_clock.start();
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kServiceIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &EventLoopFreezeLogger::onService);
    m_timer->start();
}

void EventLoopFreezeLogger::onService()
{
    onServiceAt(m_clock.elapsed());
}

void EventLoopFreezeLogger::onServiceAt(qint64 nowMs)
{
    const qint64 lateness = nowMs - m_lastServiceTimeMs - kServiceIntervalMs;
    m_lastServiceTimeMs = nowMs;
    if (lateness <= kToleratedLatenessMs) {
        return;
    }
    qWarning() << "Freeze for" << lateness << "millis in" << QThread::currentThread()->objectName();
}
