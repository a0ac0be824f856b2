/*
 * Keeps a reading of disk use in the monitor and hands it out without measuring anything.
 */
#pragma once

#include "DiskUseInfo.h"
#include "DiskUseInfoMonitor.h"

namespace system_info_kit_impl {

class DiskUseInfoMonitorImpl : public DiskUseInfoMonitor {
    Q_OBJECT

public:
    // The path in native separators.
    DiskUseInfoMonitorImpl(const QString& path, QObject* parent);

    // Refers to the member itself, so copy the reading to keep it beyond the monitor's life or its
    // next change.
    const DiskUseInfo& diskUseInfo() const override { return m_diskUseInfo; }

private:
    void onDiskUseInfoChanged(const DiskUseInfo& diskUseInfo);

    DiskUseInfo m_diskUseInfo;
};

} // namespace system_info_kit_impl
