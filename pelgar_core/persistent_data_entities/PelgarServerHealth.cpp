/*
 * Bundles one sample of a server's load (uptime, disk, memory, processor and network figures) into
 * a value object and prints it for reading. The constructor stores the figures as given, without
 * computing or comparing them, so totals and parts are as consistent as the caller made them.
 * Printing only reads the members and can be done at any time.
 */
#include "PelgarServerHealth.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

// Argument order matters, because neighbours share a type: eight qint64, then three double, then
// four qint32, so two swapped figures still compile. The network rates hold at most 2147483647
// bytes per second, and a larger rate must be limited before the call. The result counts as not
// null even if every figure is zero.
PelgarServerHealth::PelgarServerHealth(qint64 serverUptimeInMillis, qint64 samplingTimestampInMillis,
    qint64 totalDiskSpaceInBytes, qint64 diskSpaceUsedByDatabaseInBytes, qint64 diskSpaceUsedByAttachmentsInBytes,
    qint64 totalRamInBytes, qint64 freeRamInBytes, qint64 ramUsedByCurrentProcessInBytes,
    double totalCpuUsageInPercents, double cpuUsageByCurrentProcessInPercents, double cpuUsageByMainThreadInPercents,
    qint32 tcpDataInputInBytesPerSecond, qint32 tcpDataOutputInBytesPerSecond, qint32 udpDataInputInBytesPerSecond,
    qint32 udpDataOutputInBytesPerSecond)
    : m_isNull(false)
    , m_serverUptimeInMillis(serverUptimeInMillis)
    , m_samplingTimestampInMillis(samplingTimestampInMillis)
    , m_totalDiskSpaceInBytes(totalDiskSpaceInBytes)
    , m_diskSpaceUsedByDatabaseInBytes(diskSpaceUsedByDatabaseInBytes)
    , m_diskSpaceUsedByAttachmentsInBytes(diskSpaceUsedByAttachmentsInBytes)
    , m_totalRamInBytes(totalRamInBytes)
    , m_freeRamInBytes(freeRamInBytes)
    , m_ramUsedByCurrentProcessInBytes(ramUsedByCurrentProcessInBytes)
    , m_totalCpuUsageInPercents(totalCpuUsageInPercents)
    , m_cpuUsageByCurrentProcessInPercents(cpuUsageByCurrentProcessInPercents)
    , m_cpuUsageByMainThreadInPercents(cpuUsageByMainThreadInPercents)
    , m_tcpDataInputInBytesPerSecond(tcpDataInputInBytesPerSecond)
    , m_tcpDataOutputInBytesPerSecond(tcpDataOutputInBytesPerSecond)
    , m_udpDataInputInBytesPerSecond(udpDataInputInBytesPerSecond)
    , m_udpDataOutputInBytesPerSecond(udpDataOutputInBytesPerSecond)
{
}

// Whole numbers print in full, unscaled, with the unit given only by the label: 8 GiB of memory
// shows as 8589934592. The labels are hand-written literals, so renaming a member means changing
// its label too.
QString PelgarServerHealth::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(PelgarServerHealth))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_serverUptimeInMillis"), QString::number(m_serverUptimeInMillis))
        .add(QStringLiteral("m_samplingTimestampInMillis"), QString::number(m_samplingTimestampInMillis))
        .add(QStringLiteral("m_totalDiskSpaceInBytes"), QString::number(m_totalDiskSpaceInBytes))
        .add(QStringLiteral("m_diskSpaceUsedByDatabaseInBytes"), QString::number(m_diskSpaceUsedByDatabaseInBytes))
        .add(
            QStringLiteral("m_diskSpaceUsedByAttachmentsInBytes"), QString::number(m_diskSpaceUsedByAttachmentsInBytes))
        .add(QStringLiteral("m_totalRamInBytes"), QString::number(m_totalRamInBytes))
        .add(QStringLiteral("m_freeRamInBytes"), QString::number(m_freeRamInBytes))
        .add(QStringLiteral("m_ramUsedByCurrentProcessInBytes"), QString::number(m_ramUsedByCurrentProcessInBytes))
        .add(QStringLiteral("m_totalCpuUsageInPercents"), StringUtil::toGeneralString(m_totalCpuUsageInPercents))
        .add(QStringLiteral("m_cpuUsageByCurrentProcessInPercents"),
            StringUtil::toGeneralString(m_cpuUsageByCurrentProcessInPercents))
        .add(QStringLiteral("m_cpuUsageByMainThreadInPercents"),
            StringUtil::toGeneralString(m_cpuUsageByMainThreadInPercents))
        .add(QStringLiteral("m_tcpDataInputInBytesPerSecond"), QString::number(m_tcpDataInputInBytesPerSecond))
        .add(QStringLiteral("m_tcpDataOutputInBytesPerSecond"), QString::number(m_tcpDataOutputInBytesPerSecond))
        .add(QStringLiteral("m_udpDataInputInBytesPerSecond"), QString::number(m_udpDataInputInBytesPerSecond))
        .add(QStringLiteral("m_udpDataOutputInBytesPerSecond"), QString::number(m_udpDataOutputInBytesPerSecond))
        .toString();
}
