#pragma once

#include <QList>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <mutex>

namespace tcp_connection_impl {

// The memory that clients' input may hold in the whole process: the frames connections are reading
// (each of more than kUnreservedFrameBytes takes its whole declared size before its body is read) and
// the messages that wait for the main thread or are still being handled there. Past the bound a
// large frame waits, its bytes unread in the kernel, until enough comes free; the frames that wait
// are let in in the order they asked, each whole, so that every frame let in can complete. So a
// thousand connections that each send a frame of the largest size cost the bound, not a thousand
// frames. Safe from any thread.
class FrameBudget {
public:
    static constexpr qint64 kBytes = 256 * 1024 * 1024;
    // Frames up to this size (a request, a small chunk) are read without asking: they cost their
    // connection's read slice at most, and they count once whole.
    static constexpr qint64 kUnreservedFrameBytes = 64 * 1024;

    // What the process's connections share.
    static FrameBudget& instance();

    explicit FrameBudget(qint64 bytes = kBytes)
        : m_limit(bytes)
    {
    }
    FrameBudget(const FrameBudget&) = delete;
    FrameBudget& operator=(const FrameBudget&) = delete;

    // Takes the bytes when they are free and nobody waits before them: true. Otherwise the
    // request waits, under the waiter's key, and false: once the bytes are taken for it, granted
    // runs (on the thread that freed them, with no lock held; it posts to its own thread).
    bool take(quint64 waiter, qint64 bytes, std::function<void()> granted);
    // Counts bytes that are held already (a whole message), whatever the bound says.
    void add(qint64 bytes);
    // Gives bytes back, and lets in the waiting requests they make room for.
    void giveBack(qint64 bytes);
    // The waiter no longer waits; false when it was not waiting (its grant may be on its way).
    bool cancel(quint64 waiter);

    qint64 usedBytes() const;
    qsizetype waiterCount() const;

private:
    // Takes the bytes of the first waiters that fit now, in their order; their grants to run.
    void letInLocked(QList<std::function<void()>>* grants);

    struct Waiter {
        quint64 key = 0;
        qint64 bytes = 0;
        std::function<void()> granted;
    };

    const qint64 m_limit;
    mutable std::mutex m_mutex;
    qint64 m_used = 0;
    std::deque<Waiter> m_waiters;
};

} // namespace tcp_connection_impl
