#pragma once

#include <QtGlobal>

#include <fstream>
#include <string>

// The peak resident memory of this process since the last reset, in KiB (Linux).
inline qint64 peakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoll(line.substr(6));
        }
    }
    return -1;
}

inline void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}
