#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

// Runs this thread's event loop until the condition holds; false when the time runs out.
inline bool runUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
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
