#pragma once

#include "GreenTimer.h"

// Calls the receiver's member function once, on the receiver's thread, at the first tick of
// that thread's green timers after the interval; never after the receiver has been deleted,
// since the timer is its child. Call it on the receiver's thread.
template <typename Receiver>
GreenTimer* singleShotGreenTimer(int milliseconds, Receiver* receiver, void (Receiver::*member)())
{
    auto* timer = new GreenTimer(receiver);
    QObject::connect(timer, &GreenTimer::timeout, receiver, member);
    QObject::connect(timer, &GreenTimer::timeout, timer, &QObject::deleteLater);
    timer->setInterval(milliseconds);
    timer->setSingleShot(true);
    timer->start();
    return timer;
}
