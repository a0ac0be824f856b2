#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

// Runs this thread's event loop until the condition holds; false after 5 s without.
inline bool runUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(5000);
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
