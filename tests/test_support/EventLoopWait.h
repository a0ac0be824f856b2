#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

// How long a wait for what must come gives up after: a wait ends as soon as its condition holds,
// so only a failing test waits that long, and a loaded machine does not fail a right one.
constexpr int kGenerousWaitMs = 60000;

// Runs this thread's event loop until the condition holds; false when the time runs out.
inline bool runUntil(const std::function<bool()>& condition, int timeoutMs = kGenerousWaitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs this thread's event loop for the given time.
inline void runFor(int msec)
{
    QDeadlineTimer deadline(msec);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}
