#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <map>

class GreenTimerContext;

// Coarse timer driven by its thread's GreenTimerContext: no system timer of its own, a
// resolution of one 50 ms tick. Start, stop and query it on one thread; starting it on
// another thread moves it there.
class GreenTimer : public QObject {
    Q_OBJECT

public:
    explicit GreenTimer(QObject* parent = nullptr);
    ~GreenTimer() override;

    // A running timer keeps its deadline; the new values apply from its next arming.
    void setInterval(qint64 msec);
    void setSingleShot(bool singleShot);

    // (Re)starts from now in the calling thread's context.
    void start();
    void start(qint64 msec);
    // Both act only on the calling thread's context.
    void stop();
    bool isActive() const;

signals:
    void timeout();

private:
    friend class GreenTimerContext;

    // Deadline to timer, ordered; guarded pointers, since a timer deleted on another
    // thread cannot take its entry out of a schedule that is not its own thread's.
    using Schedule = std::multimap<qint64, QPointer<GreenTimer>>;

    // The calling thread's context when it runs this timer, else null.
    GreenTimerContext* runningContext() const;
    void fire();

    qint64 m_interval = 0;
    bool m_isSingleShot = false;
    // The context whose schedule holds the timer, null while it is not running. Only that
    // context's thread writes it; atomic so that another thread may ask.
    std::atomic<GreenTimerContext*> m_context = nullptr;
    // The timer's own entry while m_context is set: start and stop never search.
    Schedule::iterator m_position;
};
