#pragma once

#include "DiskUseInfo.h"
#include "SamplingThread.h"

namespace system_info_kit_impl {

// The sampling thread of one watched path, shared by every monitor of that path; a child
// of the application object named "DiskUseInfoWorker".
class DiskUseInfoWorker : public SamplingThread {
    Q_OBJECT

public:
    // The worker of the path (compared as text), made when there is none.
    static DiskUseInfoWorker* forPath(const QString& path);
    ~DiskUseInfoWorker() override;

    const QString& path() const { return m_path; }

    // One reading; null when the path is neither a file nor a directory, or when a stop is
    // requested during the walk.
    DiskUseInfo sample();
    // Starts the thread when a receiver is connected; when none is, stops it and deletes
    // the worker later.
    void applyStartStopRule();

signals:
    void diskUseInfoChanged(const DiskUseInfo& diskUseInfo);

protected:
    void sampleAndEmit() override;

private:
    DiskUseInfoWorker(const QString& path, QObject* parent);

    const QString m_path;
};

} // namespace system_info_kit_impl
