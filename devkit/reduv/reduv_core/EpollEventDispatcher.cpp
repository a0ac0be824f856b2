/*
 * Runs a thread's event loop over one epoll set holding the watched sockets and an eventfd for
 * wake-ups. A pass of processEvents sends posted events, derives its longest sleep from the
 * earliest timer, waits, hands ready sockets to their notifiers and lastly fires the due timers.
 * Handlers run inside the pass and may register or remove sockets and timers, so entries are
 * looked up again by descriptor and generation, or by timer id, around each delivery. Other
 * threads come in through wakeUp and interrupt, which use atomic flags and the eventfd; the tables
 * have no lock and belong to the dispatcher's thread.
 */
#include "EpollEventDispatcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QSocketNotifier>
#include <QThread>
#include <QVarLengthArray>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>

namespace epoll_event_dispatcher_impl {

// The wake-up descriptor's tag; a socket's tag carries a generation of at least 1.
constexpr quint64 kWakeUpTag = 0;
// Bounds the array on the stack, not the number of sockets: ready descriptors beyond it are
// reported by a later wait.
constexpr int kMaxEventsPerWait = 256;

// Read from the steady clock, so a change of the wall clock moves no deadline.
qint64 nowNsec()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The generation fills the upper 32 bits and the descriptor the lower: descriptor 5 in generation
// 2 gives 0x200000005. processEvents splits the tag the same way.
quint64 tagOf(int fd, quint32 generation)
{
    return (quint64(generation) << 32) | quint32(fd);
}

} // namespace epoll_event_dispatcher_impl

struct EpollEventDispatcher::Private {
    struct Descriptor {
        QSocketNotifier* notifiers[3] = { nullptr, nullptr, nullptr };
        // Tells this registration's events from those of an earlier one of the same number.
        quint32 generation = 0;
        // epoll takes no regular files; like poll, such a descriptor is always ready.
        bool isAlwaysReady = false;
        bool isDeferrable = false;

        bool isEmpty() const { return !notifiers[0] && !notifiers[1] && !notifiers[2]; }
        quint32 interest() const
        {
            return (notifiers[QSocketNotifier::Read] ? quint32(EPOLLIN) : 0u)
                | (notifiers[QSocketNotifier::Write] ? quint32(EPOLLOUT) : 0u)
                | (notifiers[QSocketNotifier::Exception] ? quint32(EPOLLPRI) : 0u);
        }
    };

    struct Timer {
        int id = 0;
        qint64 intervalMsec = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        QObject* object = nullptr;
        qint64 deadlineNsec = 0;
        // Set while the timer's event is delivered: a nested event loop must not fire it again.
        bool isFiring = false;
        bool isScheduled = false;
        // Valid only while isScheduled is set. removeTimer erases through it unchecked, so a timer
        // put into the table must go through reschedule before anything can remove it.
        std::multimap<qint64, int>::iterator position;
    };

    int epollFd = -1;
    int wakeUpFd = -1;
    // Set by the first wakeUp after the thread last looked at the posted events; later
    // ones need no write.
    std::atomic<bool> isWakeUpPending { false };
    // Consumed by the next pass of processEvents, which then does not wait.
    std::atomic<bool> isInterrupted { false };

    QHash<int, Descriptor> descriptors;
    quint32 lastGeneration = 0;
    // Must equal the number of descriptors marked isAlwaysReady: while it is above zero, a pass
    // that includes sockets does not sleep.
    int alwaysReadyCount = 0;

    QHash<int, Timer> timers;
    QMultiHash<QObject*, int> timerIdsByObject;
    // Deadline (ns) -> timer id, earliest first.
    std::multimap<qint64, int> schedule;

    void updateInterest(int fd, Descriptor& descriptor);
    void removeDescriptor(int fd);
    void drainWakeUps();
    bool isDeferrable(int fd, quint32 generation) const;
    // Sends what was posted since the thread last looked, if anything was.
    void sendPostedEventsIfWoken();
    void takePendingWakeUp();
    // -1 to wait for an event, 0 not to wait.
    int waitTimeoutMsec(bool mayWait, bool areTimersIncluded, bool areSocketsIncluded) const;
    bool activateSocket(int fd, quint32 generation, quint32 events);
    bool activateAlwaysReady();
    bool fireDueTimers();
    void reschedule(Timer& timer, qint64 deadlineNsec);
    void removeTimer(QHash<int, Timer>::iterator timer);
};

// Brings the epoll set in line with the descriptor's notifiers. Generation 0 means not yet added,
// so the first call adds the descriptor and later ones modify it.
void EpollEventDispatcher::Private::updateInterest(int fd, Descriptor& descriptor)
{
    if (descriptor.isAlwaysReady) {
        return;
    }
    epoll_event event {};
    event.events = descriptor.interest();
    if (descriptor.generation == 0) {
        // When the counter wraps from 4294967295 to 0 it is stepped once more to 1, because 0
        // marks an unregistered descriptor and would also allow a tag equal to the wake-up one.
        descriptor.generation = ++lastGeneration == 0 ? ++lastGeneration : lastGeneration;
        event.data.u64 = epoll_event_dispatcher_impl::tagOf(fd, descriptor.generation);
        if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0) {
            return;
        }
        // EPERM is epoll's answer for a file type that cannot be polled. From here on
        // activateAlwaysReady serves the descriptor in each pass that includes sockets.
        if (errno == EPERM) {
            descriptor.isAlwaysReady = true;
            ++alwaysReadyCount;
            return;
        }
        // The entry keeps its new generation, so a later change of interest goes through the
        // modify branch below, which adds the descriptor if epoll does not know it.
        qWarning().noquote() << "epoll cannot watch descriptor" << fd << ":" << QString::fromLocal8Bit(strerror(errno));
        return;
    }
    event.data.u64 = epoll_event_dispatcher_impl::tagOf(fd, descriptor.generation);
    if (epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &event) != 0 && errno == ENOENT) {
        // The number was closed (and left the set) and reopened without the notifier knowing.
        epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
    }
}

// Expects a descriptor whose last notifier is gone. References and iterators to the entry are
// invalid afterwards.
void EpollEventDispatcher::Private::removeDescriptor(int fd)
{
    const auto found = descriptors.find(fd);
    if (found == descriptors.end()) {
        return;
    }
    if (found->isAlwaysReady) {
        --alwaysReadyCount;
    } else {
        // Fails harmlessly when the descriptor was closed before its notifier went.
        epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
    }
    descriptors.erase(found);
}

bool EpollEventDispatcher::Private::isDeferrable(int fd, quint32 generation) const
{
    const auto found = descriptors.constFind(fd);
    return found != descriptors.constEnd() && found->generation == generation && found->isDeferrable;
}

void EpollEventDispatcher::Private::drainWakeUps()
{
    // One read resets the eventfd's counter to zero however many writes it holds. The descriptor
    // is non-blocking, so with nothing to read the call fails with EAGAIN and the loop ends.
    quint64 count = 0;
    while (::read(wakeUpFd, &count, sizeof(count)) < 0 && errno == EINTR) { }
}

void EpollEventDispatcher::Private::sendPostedEventsIfWoken()
{
    if (isWakeUpPending.load(std::memory_order_acquire)) {
        // Taken before the events are sent: a wakeUp arriving during the sending then sets the
        // flag and writes again, and so ends the next wait. Cleared afterwards, that wake-up would
        // be lost.
        takePendingWakeUp();
        QCoreApplication::sendPostedEvents();
    }
}

void EpollEventDispatcher::Private::takePendingWakeUp()
{
    // Drained before the flag is cleared: a wakeUp after the clear writes again, and one
    // before it posted its events in time for the posted events sent next.
    if (isWakeUpPending.load(std::memory_order_acquire)) {
        drainWakeUps();
        isWakeUpPending.store(false, std::memory_order_release);
    }
}

int EpollEventDispatcher::Private::waitTimeoutMsec(bool mayWait, bool areTimersIncluded, bool areSocketsIncluded) const
{
    if (!mayWait || (areSocketsIncluded && alwaysReadyCount > 0)) {
        return 0;
    }
    if (!areTimersIncluded) {
        return -1;
    }
    // The schedule is ascending, so the first timer not being delivered decides the timeout.
    for (const auto& entry : schedule) {
        // A timer whose event is being delivered does not count until it is done.
        const auto timer = timers.constFind(entry.second);
        if (timer != timers.constEnd() && timer->isFiring) {
            continue;
        }
        const qint64 remaining = entry.first - epoll_event_dispatcher_impl::nowNsec();
        if (remaining <= 0) {
            return 0;
        }
        // Rounded up: 1500000 ns left gives 2 ms. Rounding down would turn the last fraction of a
        // millisecond into 0 and make the loop spin until the deadline.
        const qint64 msec = (remaining + 999999) / 1000000;
        return msec > INT_MAX ? INT_MAX : int(msec);
    }
    return -1;
}

bool EpollEventDispatcher::Private::activateSocket(int fd, quint32 generation, quint32 events)
{
    bool activated = false;
    // epoll reports EPOLLHUP and EPOLLERR whether asked for or not. They go to the read and the
    // write notifier alike, so that whichever exists learns of the broken connection from its next
    // call.
    constexpr quint32 kReadEvents = EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP;
    constexpr quint32 kWriteEvents = EPOLLOUT | EPOLLHUP | EPOLLERR;
    const struct {
        QSocketNotifier::Type type;
        quint32 events;
    } kinds[] = { { QSocketNotifier::Read, kReadEvents }, { QSocketNotifier::Write, kWriteEvents },
        { QSocketNotifier::Exception, quint32(EPOLLPRI) } };
    for (const auto& kind : kinds) {
        if ((events & kind.events) == 0) {
            continue;
        }
        // Looked up again for each: the previous one's handler may have changed the set.
        const auto found = descriptors.constFind(fd);
        // A handler that closed the descriptor and registered the same number again has given it a
        // new generation; the remaining events belong to the old one and are dropped.
        if (found == descriptors.constEnd() || found->generation != generation) {
            return activated;
        }
        if (QSocketNotifier* notifier = found->notifiers[kind.type]) {
            QEvent event(QEvent::SockAct);
            QCoreApplication::sendEvent(notifier, &event);
            activated = true;
        }
    }
    return activated;
}

bool EpollEventDispatcher::Private::activateAlwaysReady()
{
    // The numbers are collected first, because handlers may add or remove descriptors, which would
    // invalidate an iterator over the table.
    QList<int> ready;
    for (auto it = descriptors.constBegin(); it != descriptors.constEnd(); ++it) {
        if (it->isAlwaysReady) {
            ready.append(it.key());
        }
    }
    bool activated = false;
    for (const int fd : ready) {
        const auto found = descriptors.constFind(fd);
        if (found != descriptors.constEnd()) {
            activated |= activateSocket(fd, found->generation, EPOLLIN | EPOLLOUT);
        }
    }
    return activated;
}

// Keeps at most one schedule entry per timer by erasing the old one first. Timers with equal
// deadlines stay in the order they were scheduled.
void EpollEventDispatcher::Private::reschedule(Timer& timer, qint64 deadlineNsec)
{
    if (timer.isScheduled) {
        schedule.erase(timer.position);
    }
    timer.isScheduled = true;
    timer.deadlineNsec = deadlineNsec;
    timer.position = schedule.emplace(deadlineNsec, timer.id);
}

void EpollEventDispatcher::Private::removeTimer(QHash<int, Timer>::iterator timer)
{
    schedule.erase(timer->position);
    timerIdsByObject.remove(timer->object, timer->id);
    timers.erase(timer);
}

bool EpollEventDispatcher::Private::fireDueTimers()
{
    // Read once for the whole pass, so slow handlers do not make further timers due within it.
    const qint64 now = epoll_event_dispatcher_impl::nowNsec();
    // Only the timers due now: one started or restarted by a handler waits for the next pass.
    QVarLengthArray<int, 16> due;
    for (auto entry = schedule.cbegin(); entry != schedule.cend() && entry->first <= now; ++entry) {
        due.append(entry->second);
    }
    bool fired = false;
    for (const int timerId : due) {
        auto timer = timers.find(timerId);
        // An earlier handler may have killed this timer, restarted it with a later deadline, or be
        // running a nested loop inside its event.
        if (timer == timers.end() || timer->isFiring || timer->deadlineNsec > now) {
            continue;
        }
        const qint64 intervalNsec = timer->intervalMsec * 1000000;
        // Counting from the deadline keeps the rhythm. With a 100 ms interval and a deadline at
        // 1000, firing at 1030 gives 1100; firing at 1250 finds 1100 already past and gives 1350.
        // An interval of 0 gives now, due again in the next pass.
        qint64 next = timer->deadlineNsec + intervalNsec;
        if (next <= now) {
            // Fell behind: the missed ticks are not made up.
            next = now + intervalNsec;
        }
        // Done before the event is sent, because the handler may kill the timer and leave the
        // reference dangling.
        reschedule(*timer, next);
        timer->isFiring = true;
        QObject* const object = timer->object;
        QTimerEvent event(timerId);
        QCoreApplication::sendEvent(object, &event);
        fired = true;
        // The handler may have killed the timer, or killed it and had the id given again.
        timer = timers.find(timerId);
        if (timer != timers.end() && timer->object == object) {
            timer->isFiring = false;
        }
    }
    return fired;
}

EpollEventDispatcher::EpollEventDispatcher(QObject* parent)
    : QAbstractEventDispatcher(parent)
    , d(std::make_unique<Private>())
{
    d->epollFd = epoll_create1(EPOLL_CLOEXEC);
    d->wakeUpFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d->epollFd < 0 || d->wakeUpFd < 0) {
        qFatal("EpollEventDispatcher: cannot create its descriptors: %s", strerror(errno));
    }
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.u64 = epoll_event_dispatcher_impl::kWakeUpTag;
    // Being in the same set, the eventfd lets wakeUp end an epoll_wait. It stays readable until
    // drained.
    epoll_ctl(d->epollFd, EPOLL_CTL_ADD, d->wakeUpFd, &event);
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    ::close(d->wakeUpFd);
    ::close(d->epollFd);
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    emit awake();
    d->takePendingWakeUp();
    QCoreApplication::sendPostedEvents();

    const bool areTimersIncluded = !flags.testFlag(QEventLoop::X11ExcludeTimers);
    const bool areSocketsIncluded = !flags.testFlag(QEventLoop::ExcludeSocketNotifiers);
    bool mayWait = flags.testFlag(QEventLoop::WaitForMoreEvents);
    // The exchange consumes the request: one interrupt cancels the waiting of one pass, which
    // still handles whatever is ready.
    if (d->isInterrupted.exchange(false, std::memory_order_acq_rel)) {
        mayWait = false;
    }
    // Worked out after the posted events were sent, since their handlers may have started or
    // stopped timers.
    const int timeout = d->waitTimeoutMsec(mayWait, areTimersIncluded, areSocketsIncluded);
    if (timeout != 0) {
        emit aboutToBlock();
    }

    bool handled = false;
    if (areSocketsIncluded) {
        epoll_event events[epoll_event_dispatcher_impl::kMaxEventsPerWait];
        // On failure, such as a signal interrupting the wait, count is -1: the loop is skipped and
        // the pass goes on to the timers.
        const int count = epoll_wait(d->epollFd, events, epoll_event_dispatcher_impl::kMaxEventsPerWait, timeout);
        if (timeout != 0) {
            emit awake();
        }
        // The one deferrable descriptor served in this pass; the others stay ready (level-
        // triggered) and come again with the next wait.
        int deferred = -1;
        for (int i = 0; i < count; ++i) {
            const quint64 tag = events[i].data.u64;
            if (tag == epoll_event_dispatcher_impl::kWakeUpTag) {
                // Whoever woke us has posted events or asked for a return; the next pass drains
                // the descriptor as it takes the pending wake-up, and sends the events.
                handled = true;
                continue;
            }
            if (d->isDeferrable(int(quint32(tag)), quint32(tag >> 32))) {
                if (deferred == -1) {
                    deferred = i;
                }
                continue;
            }
            handled |= d->activateSocket(int(quint32(tag)), quint32(tag >> 32), events[i].events);
            // What was posted meanwhile (answers for the clients this thread already serves) goes
            // before the next socket, whose event may be a TLS handshake signing for milliseconds.
            if (i + 1 < count) {
                d->sendPostedEventsIfWoken();
            }
        }
        if (deferred != -1) {
            d->sendPostedEventsIfWoken();
            // Handlers run since the wait may have unregistered this descriptor; activateSocket
            // compares the generation and then does nothing.
            const quint64 tag = events[deferred].data.u64;
            handled |= d->activateSocket(int(quint32(tag)), quint32(tag >> 32), events[deferred].events);
        }
        if (d->alwaysReadyCount > 0) {
            handled |= d->activateAlwaysReady();
        }
    } else {
        // Only the wake-up descriptor is polled, as waiting on the whole set would return at once
        // for ready sockets that this pass must not serve.
        pollfd wake { d->wakeUpFd, POLLIN, 0 };
        if (::poll(&wake, 1, timeout) > 0) {
            // Resets the counter only; isWakeUpPending stays set until the next pass takes it.
            d->drainWakeUps();
            handled = true;
        }
        if (timeout != 0) {
            emit awake();
        }
    }
    // Due timers left out by the flags keep their place in the schedule and fire in the next pass
    // that includes timers.
    if (areTimersIncluded) {
        handled |= d->fireDueTimers();
    }
    return handled;
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    if (fd < 0 || notifier->thread() != thread() || thread() != QThread::currentThread()) {
        qWarning() << "EpollEventDispatcher: socket notifier" << fd << "cannot be registered from another thread";
        return;
    }
    // Creates the entry on first use with generation 0, which makes updateInterest add it to the
    // epoll set.
    Private::Descriptor& descriptor = d->descriptors[fd];
    QSocketNotifier*& slot = descriptor.notifiers[notifier->type()];
    if (slot != nullptr && slot != notifier) {
        qWarning() << "EpollEventDispatcher: a second notifier of one kind for descriptor" << fd;
    }
    slot = notifier;
    d->updateInterest(fd, descriptor);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    const auto found = d->descriptors.find(fd);
    // A notifier that was replaced in its slot must not remove its successor.
    if (found == d->descriptors.end() || found->notifiers[notifier->type()] != notifier) {
        return;
    }
    found->notifiers[notifier->type()] = nullptr;
    if (found->isEmpty()) {
        d->removeDescriptor(fd);
    } else {
        d->updateInterest(fd, *found);
    }
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    if (timerId < 1 || interval < 0 || object == nullptr) {
        qWarning() << "EpollEventDispatcher: invalid timer" << timerId << interval;
        return;
    }
    // The old timer goes first, or its schedule entry and its id under the former object would be
    // left behind.
    if (d->timers.contains(timerId)) {
        unregisterTimer(timerId);
    }
    Private::Timer& timer = d->timers[timerId];
    timer.id = timerId;
    timer.intervalMsec = interval;
    timer.type = timerType;
    timer.object = object;
    d->timerIdsByObject.insert(object, timerId);
    d->reschedule(timer, epoll_event_dispatcher_impl::nowNsec() + interval * 1000000);
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    const auto timer = d->timers.find(timerId);
    if (timer == d->timers.end()) {
        return false;
    }
    d->removeTimer(timer);
    return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject* object)
{
    // A copy, since unregisterTimer removes from the same hash while the loop runs.
    const QList<int> ids = d->timerIdsByObject.values(object);
    for (const int timerId : ids) {
        unregisterTimer(timerId);
    }
    return !ids.isEmpty();
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> infos;
    for (const int timerId : d->timerIdsByObject.values(object)) {
        // Ids enter and leave both tables together, so this lookup finds an existing timer and
        // inserts none.
        const Private::Timer& timer = d->timers[timerId];
        infos.append(TimerInfo(timer.id, int(qMin<qint64>(timer.intervalMsec, INT_MAX)), timer.type));
    }
    return infos;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    const auto timer = d->timers.constFind(timerId);
    if (timer == d->timers.constEnd()) {
        return -1;
    }
    // Rounded up like the wait: 200000 ns left gives 1 ms, and an overdue timer gives 0. An
    // unknown id gives -1.
    const qint64 remaining = (timer->deadlineNsec - epoll_event_dispatcher_impl::nowNsec() + 999999) / 1000000;
    return remaining <= 0 ? 0 : int(qMin<qint64>(remaining, INT_MAX));
}

// Touches only the atomic flag and the eventfd, so other threads may call it while the loop runs
// or sleeps. Of several calls before the flag is cleared, only the first writes.
void EpollEventDispatcher::wakeUp()
{
    if (!d->isWakeUpPending.exchange(true, std::memory_order_acq_rel)) {
        const quint64 one = 1;
        while (::write(d->wakeUpFd, &one, sizeof(one)) < 0 && errno == EINTR) { }
    }
}

void EpollEventDispatcher::interrupt()
{
    // Stored before the wake-up, so that the thread finds the request when it returns from its
    // wait.
    d->isInterrupted.store(true, std::memory_order_release);
    wakeUp();
}

// Changes the table without a lock, so call it on the notifier's own thread. The mark belongs to
// the descriptor and thus covers its other notifiers too.
void EpollEventDispatcher::setDeferrable(QSocketNotifier* notifier, bool isDeferrable)
{
    auto* dispatcher = dynamic_cast<EpollEventDispatcher*>(QAbstractEventDispatcher::instance(notifier->thread()));
    if (dispatcher == nullptr) {
        return;
    }
    const auto found = dispatcher->d->descriptors.find(int(notifier->socket()));
    if (found != dispatcher->d->descriptors.end() && found->notifiers[notifier->type()] == notifier) {
        found->isDeferrable = isDeferrable;
    }
}

// Includes the always-ready descriptors, which epoll does not hold, and leaves out the wake-up
// descriptor.
int EpollEventDispatcher::watchedDescriptorCount() const
{
    return int(d->descriptors.size());
}

int EpollEventDispatcher::timerCount() const
{
    return int(d->timers.size());
}
