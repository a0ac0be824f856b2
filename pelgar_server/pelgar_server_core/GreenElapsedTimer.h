#pragma once

#include <QtGlobal>

// Milliseconds elapsed since a start, measured on the monotonic clock the green timers run on
// (which tests can move); started at construction. Cheap to copy.
class GreenElapsedTimer {
public:
    GreenElapsedTimer();

    void restart();
    qint64 elapsed() const;

private:
    qint64 m_start;
};
