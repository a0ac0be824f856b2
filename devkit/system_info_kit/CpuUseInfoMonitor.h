#pragma once

#include <QObject>

class CpuUseInfo;

// The latest CPU figures, refreshed about once a second by the process-wide sampling
// thread while at least one monitor exists.
class CpuUseInfoMonitor : public QObject {
    Q_OBJECT

public:
    static CpuUseInfoMonitor* create(QObject* parent);

    // Null until the first sample has arrived.
    virtual const CpuUseInfo& cpuUseInfo() const = 0;

signals:
    // After every sample, also when no figure changed.
    void changed();

protected:
    explicit CpuUseInfoMonitor(QObject* parent);
};
