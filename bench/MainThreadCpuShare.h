#pragma once

#include <time.h>

#include <chrono>

// The CPU time of the calling thread over a stretch of wall time: taken on the main thread
// around a run, it tells how much of the run the event loop spent working.
class ThreadCpuShare {
public:
    ThreadCpuShare()
        : m_cpuStart(threadCpuSeconds())
        , m_wallStart(std::chrono::steady_clock::now())
    {
    }

    double wallSeconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wallStart).count();
    }
    double cpuSeconds() const { return threadCpuSeconds() - m_cpuStart; }

private:
    static double threadCpuSeconds()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }

    const double m_cpuStart;
    const std::chrono::steady_clock::time_point m_wallStart;
};
