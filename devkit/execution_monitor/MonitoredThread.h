#pragma once

#include <QThread>

// A thread whose event loop runs under the execution monitor, so a fault on it is
// reported like one on the main thread.
class MonitoredThread : public QThread {
    Q_OBJECT

public:
    explicit MonitoredThread(QObject* parent = nullptr);

protected:
    void run() override;
};
