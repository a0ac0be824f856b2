/*
 * Takes the machine's and the process's memory figures from two files under /proc, read one after
 * the other through ProcFs. Both must parse for current to give a non-null value; if either fails,
 * no partial figures are passed on, and the null value reports 0 for each of them, so callers
 * check isNull first.
 */
#include "MemoryUseInfo.h"

#include "ProcFs.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDebug>

using system_info_kit_impl::ProcFs;

MemoryUseInfo::MemoryUseInfo(qint64 totalRamInBytes, qint64 freeRamInBytes, qint64 ramUsedByCurrentProcessInBytes)
    : m_isNull(false)
    , m_totalRamInBytes(totalRamInBytes)
    , m_freeRamInBytes(freeRamInBytes)
    , m_ramUsedByCurrentProcessInBytes(ramUsedByCurrentProcessInBytes)
{
}

MemoryUseInfo MemoryUseInfo::current()
{
    qint64 total = 0;
    qint64 available = 0;
    if (!ProcFs::parseMemInfo(ProcFs::readFile(QStringLiteral("/proc/meminfo")), &total, &available)) {
        qCritical() << "Error on GlobalMemoryStatusEx call";
        return MemoryUseInfo();
    }
    qint64 residentSet = 0;
    if (!ProcFs::parseResidentSetSize(ProcFs::readFile(QStringLiteral("/proc/self/status")), &residentSet)) {
        qCritical() << "Error on GetProcessMemoryInfo call";
        return MemoryUseInfo();
    }
    // The free figure is MemAvailable, not MemFree, so it includes memory the kernel can reclaim,
    // such as page cache.
    return MemoryUseInfo(total, available, residentSet);
}

QString MemoryUseInfo::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(MemoryUseInfo))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_totalRamInBytes"), QString::number(m_totalRamInBytes))
        .add(QStringLiteral("m_freeRamInBytes"), QString::number(m_freeRamInBytes))
        .add(QStringLiteral("m_ramUsedByCurrentProcessInBytes"), QString::number(m_ramUsedByCurrentProcessInBytes))
        .toString();
}
