#pragma once

#include <QMetaType>
#include <QString>

// One CPU sample: the machine's total load, this process's share of all processor time
// and the main thread's share of this process's time, each in percent.
class CpuUseInfo {
public:
    CpuUseInfo() = default;
    CpuUseInfo(double totalCpuUsageInPercents, double cpuUsageByCurrentProcessInPercents,
        double cpuUsageByMainThreadInPercents);

    bool isNull() const { return m_isNull; }
    double totalCpuUsageInPercents() const { return m_totalCpuUsageInPercents; }
    double cpuUsageByCurrentProcessInPercents() const { return m_cpuUsageByCurrentProcessInPercents; }
    double cpuUsageByMainThreadInPercents() const { return m_cpuUsageByMainThreadInPercents; }

    QString toString() const;

private:
    bool m_isNull = true;
    double m_totalCpuUsageInPercents = 0;
    double m_cpuUsageByCurrentProcessInPercents = 0;
    double m_cpuUsageByMainThreadInPercents = 0;
};

Q_DECLARE_METATYPE(CpuUseInfo)
