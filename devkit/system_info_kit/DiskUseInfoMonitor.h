#pragma once

#include <QObject>
#include <QString>

class DiskUseInfo;

// The latest disk figures of one path, refreshed about once a second by the sampling
// thread of that path, which all monitors of the path share.
class DiskUseInfoMonitor : public QObject {
    Q_OBJECT

public:
    static DiskUseInfoMonitor* create(const QString& path, QObject* parent);

    const QString& path() const { return m_path; }

    // Null until the first sample has arrived.
    virtual const DiskUseInfo& diskUseInfo() const = 0;

signals:
    // After every sample, also when no figure changed.
    void changed();

protected:
    DiskUseInfoMonitor(const QString& path, QObject* parent);

private:
    const QString m_path;
};
