/*
 * Builds a CPU sample from ready percentages and renders it as text for diagnostics.
 */
#include "CpuUseInfo.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

// Marks the sample as real even when all three figures are 0, which sets an idle reading apart
// from a default-constructed, null one. The values are stored unchecked; CpuUseInfoWorker clamps
// them to 0..100 beforehand.
CpuUseInfo::CpuUseInfo(
    double totalCpuUsageInPercents, double cpuUsageByCurrentProcessInPercents, double cpuUsageByMainThreadInPercents)
    : m_isNull(false)
    , m_totalCpuUsageInPercents(totalCpuUsageInPercents)
    , m_cpuUsageByCurrentProcessInPercents(cpuUsageByCurrentProcessInPercents)
    , m_cpuUsageByMainThreadInPercents(cpuUsageByMainThreadInPercents)
{
}

QString CpuUseInfo::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(CpuUseInfo))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_totalCpuUsageInPercents"), QString::number(m_totalCpuUsageInPercents))
        .add(QStringLiteral("m_cpuUsageByCurrentProcessInPercents"),
            QString::number(m_cpuUsageByCurrentProcessInPercents))
        .add(QStringLiteral("m_cpuUsageByMainThreadInPercents"), QString::number(m_cpuUsageByMainThreadInPercents))
        .toString();
}
