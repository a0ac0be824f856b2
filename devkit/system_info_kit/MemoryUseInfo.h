#pragma once

#include <QString>

// The machine's total and available physical memory and this process's resident set.
class MemoryUseInfo {
public:
    MemoryUseInfo() = default;
    MemoryUseInfo(qint64 totalRamInBytes, qint64 freeRamInBytes, qint64 ramUsedByCurrentProcessInBytes);

    // A fresh reading on the calling thread; the null value and a critical line on failure.
    static MemoryUseInfo current();

    bool isNull() const { return m_isNull; }
    qint64 totalRamInBytes() const { return m_totalRamInBytes; }
    qint64 freeRamInBytes() const { return m_freeRamInBytes; }
    qint64 ramUsedByCurrentProcessInBytes() const { return m_ramUsedByCurrentProcessInBytes; }

    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_totalRamInBytes = 0;
    qint64 m_freeRamInBytes = 0;
    qint64 m_ramUsedByCurrentProcessInBytes = 0;
};
