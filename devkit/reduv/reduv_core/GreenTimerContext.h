#pragma once

#include "GreenTimer.h"

#include <QObject>

class QTimer;

// The per-thread schedule of green timers, woken by one repeating 50 ms QTimer. Lives in
// and is used only by its own thread; it is deleted when that thread finishes.
class GreenTimerContext : public QObject {
    Q_OBJECT

public:
    ~GreenTimerContext() override;

    // Creates the calling thread's context on first use.
    static GreenTimerContext* forCurrentThread();
    // The calling thread's context, or null when it has not used a green timer yet.
    static GreenTimerContext* existingForCurrentThread();

    // Each costs a lookup in the timer itself and at most one ordered insertion.
    void schedule(GreenTimer* timer, qint64 intervalMsec);
    void unschedule(GreenTimer* timer);
    bool isScheduled(const GreenTimer* timer) const;

    // Milliseconds of the clock that every deadline is measured on: the monotonic clock,
    // unless a test has put its own in place.
    static qint64 now();
    using Clock = qint64 (*)();
    // For tests, which then drive the schedule through onTick with time they control;
    // nullptr restores the monotonic clock.
    static void setClock(Clock clock);

    // Fires every timer due by now. Run by the tick timer, and by tests.
    void onTick();

private:
    friend class GreenTimer;

    GreenTimerContext();

    // Takes out the entry of a timer being destroyed on this thread.
    void removeTimer(GreenTimer* timer);
    // Whether the entry is the timer's current one: a timer started on another thread
    // leaves a stale entry here, which the tick drops.
    bool holds(const GreenTimer* timer, GreenTimer::Schedule::const_iterator entry) const;

    GreenTimer::Schedule m_schedule;
    QTimer* m_tickTimer = nullptr;
};
