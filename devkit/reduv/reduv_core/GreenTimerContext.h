#pragma once

#include <QObject>
#include <QPointer>

#include <map>

class GreenTimer;
class QTimer;

// The per-thread schedule of green timers, woken by one repeating 50 ms QTimer. Lives in
// and is used only by its own thread; it is deleted when that thread finishes.
class GreenTimerContext : public QObject {
    Q_OBJECT

public:
    ~GreenTimerContext() override;

    // Creates the calling thread's context on first use.
    static GreenTimerContext* forCurrentThread();

    void schedule(GreenTimer* timer, qint64 intervalMsec);
    void unschedule(GreenTimer* timer);
    bool isScheduled(const GreenTimer* timer) const;

    // Milliseconds of the monotonic clock that every deadline is measured on.
    static qint64 now();

private:
    GreenTimerContext();

    void removeTimer();
    void onTick();
    void eraseEntriesOf(const GreenTimer* timer);

    // Guarded pointers: a timer deleted by another timer's handler, or from another thread
    // before its destroyed notice arrives, leaves a null entry that is never fired.
    std::multimap<qint64, QPointer<GreenTimer>> m_schedule;
    QTimer* m_tickTimer = nullptr;
};
