/*
 * Holds a read-only snapshot of figures that are handed in together through the constructor and
 * read back through getters. There are no setters, so an existing sample changes only by assigning
 * a whole other one over it.
 */
#pragma once

#include <QString>

// One sample of the server's uptime, disk, memory, CPU and network figures.
class PelgarServerHealth {
public:
    PelgarServerHealth() = default;
    // The order is eight qint64, three double, then four qint32. Neighbours of the same type can
    // be swapped without a compile error, so check each call against this list.
    PelgarServerHealth(qint64 serverUptimeInMillis, qint64 samplingTimestampInMillis, qint64 totalDiskSpaceInBytes,
        qint64 diskSpaceUsedByDatabaseInBytes, qint64 diskSpaceUsedByAttachmentsInBytes, qint64 totalRamInBytes,
        qint64 freeRamInBytes, qint64 ramUsedByCurrentProcessInBytes, double totalCpuUsageInPercents,
        double cpuUsageByCurrentProcessInPercents, double cpuUsageByMainThreadInPercents,
        qint32 tcpDataInputInBytesPerSecond, qint32 tcpDataOutputInBytesPerSecond, qint32 udpDataInputInBytesPerSecond,
        qint32 udpDataOutputInBytesPerSecond);

    // Ask this before using the figures: a default-constructed sample returns 0 from every getter,
    // which looks the same as a real reading of 0.
    bool isNull() const { return m_isNull; }
    qint64 serverUptimeInMillis() const { return m_serverUptimeInMillis; }
    qint64 samplingTimestampInMillis() const { return m_samplingTimestampInMillis; }
    qint64 totalDiskSpaceInBytes() const { return m_totalDiskSpaceInBytes; }
    // This and the attachments figure cover only part of the disk's use, so the total minus both
    // is not the free space.
    qint64 diskSpaceUsedByDatabaseInBytes() const { return m_diskSpaceUsedByDatabaseInBytes; }
    qint64 diskSpaceUsedByAttachmentsInBytes() const { return m_diskSpaceUsedByAttachmentsInBytes; }
    qint64 totalRamInBytes() const { return m_totalRamInBytes; }
    qint64 freeRamInBytes() const { return m_freeRamInBytes; }
    qint64 ramUsedByCurrentProcessInBytes() const { return m_ramUsedByCurrentProcessInBytes; }
    double totalCpuUsageInPercents() const { return m_totalCpuUsageInPercents; }
    double cpuUsageByCurrentProcessInPercents() const { return m_cpuUsageByCurrentProcessInPercents; }
    double cpuUsageByMainThreadInPercents() const { return m_cpuUsageByMainThreadInPercents; }
    qint32 tcpDataInputInBytesPerSecond() const { return m_tcpDataInputInBytesPerSecond; }
    qint32 tcpDataOutputInBytesPerSecond() const { return m_tcpDataOutputInBytesPerSecond; }
    qint32 udpDataInputInBytesPerSecond() const { return m_udpDataInputInBytesPerSecond; }
    qint32 udpDataOutputInBytesPerSecond() const { return m_udpDataOutputInBytesPerSecond; }

    // The percentages with 6 significant digits.
    QString toString() const;

private:
    // The initializers here and below matter because the defaulted constructor would otherwise
    // leave these built-in types indeterminate.
    bool m_isNull = true;
    qint64 m_serverUptimeInMillis = 0;
    qint64 m_samplingTimestampInMillis = 0;
    qint64 m_totalDiskSpaceInBytes = 0;
    qint64 m_diskSpaceUsedByDatabaseInBytes = 0;
    qint64 m_diskSpaceUsedByAttachmentsInBytes = 0;
    qint64 m_totalRamInBytes = 0;
    qint64 m_freeRamInBytes = 0;
    qint64 m_ramUsedByCurrentProcessInBytes = 0;
    double m_totalCpuUsageInPercents = 0;
    double m_cpuUsageByCurrentProcessInPercents = 0;
    double m_cpuUsageByMainThreadInPercents = 0;
    // The 32-bit rates end at 2147483647 bytes per second, about 17 Gbit/s; a larger value must be
    // capped before it is passed in.
    qint32 m_tcpDataInputInBytesPerSecond = 0;
    qint32 m_tcpDataOutputInBytesPerSecond = 0;
    qint32 m_udpDataInputInBytesPerSecond = 0;
    qint32 m_udpDataOutputInBytesPerSecond = 0;
};
