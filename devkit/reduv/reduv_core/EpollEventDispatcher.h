#pragma once

#include <QAbstractEventDispatcher>

#include <memory>

class QSocketNotifier;

// An event dispatcher over one epoll set: a wake-up costs what is ready (the sockets with
// events, the due timers, the posted events), not what is held, so a thread may keep tens of
// thousands of idle socket notifiers. Socket notifiers are level-triggered, as with poll;
// timers keep Qt's rules (ids, intervals, a timer never fires inside its own event). Install
// it on a thread before the thread starts (QThread::setEventDispatcher); Linux only.
class EpollEventDispatcher : public QAbstractEventDispatcher {

public:
    explicit EpollEventDispatcher(QObject* parent = nullptr);
    ~EpollEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

    // Marks the descriptor of a notifier registered with this thread's epoll dispatcher as
    // deferrable while its work may take milliseconds (a TLS handshake signing): such
    // descriptors are served one per pass, after every other ready descriptor, so the clients
    // already served on the thread do not wait behind a batch of them. Nothing on other
    // dispatchers; the mark goes when the descriptor leaves the epoll set.
    static void setDeferrable(QSocketNotifier* notifier, bool isDeferrable);

    // For tests: the descriptors in the epoll set and the timers held.
    int watchedDescriptorCount() const;
    int timerCount() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
