#pragma once

#include <QByteArray>
#include <QString>

namespace system_info_kit_impl {

// Processor times in 100-nanosecond units. For the whole machine the kernel time includes
// the idle time; for a process or thread the idle time is 0.
struct CpuTimes {
    quint64 idle = 0;
    quint64 kernel = 0;
    quint64 user = 0;
};

// The Linux source of the CPU and memory figures: the files under /proc.
class ProcFs {
public:
    ProcFs() = delete;

    // The whole file; empty when it cannot be read.
    static QByteArray readFile(const QString& path);

    // The machine's times since boot, from the first "cpu" line of /proc/stat (iowait
    // counts as idle).
    static bool readSystemTimes(CpuTimes* times);
    static bool readProcessTimes(CpuTimes* times);
    // The times of one thread of this process; the main thread's id is the process id.
    static bool readThreadTimes(qint64 threadId, CpuTimes* times);
    static qint64 mainThreadId();

    static bool parseSystemTimes(const QByteArray& procStat, CpuTimes* times);
    // A /proc/<pid>/stat or /proc/<pid>/task/<tid>/stat line: user and kernel time.
    static bool parseTaskTimes(const QByteArray& stat, CpuTimes* times);
    // MemTotal and MemAvailable of /proc/meminfo, in bytes.
    static bool parseMemInfo(const QByteArray& memInfo, qint64* total, qint64* available);
    // VmRSS of /proc/self/status, in bytes.
    static bool parseResidentSetSize(const QByteArray& status, qint64* residentSet);
};

} // namespace system_info_kit_impl
