#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QtGlobal>

class QTimer;

// Warns when the event loop of its parent's thread has been blocked: a 100 ms timer
// whose tick comes more than 100 ms late is logged as a freeze.
class EventLoopFreezeLogger : public QObject {
public:
    explicit EventLoopFreezeLogger(QObject* parent);

    void onService();

private:
    friend class EventLoopFreezeLoggerTest;

    // nowMs: milliseconds of the monotonic clock since construction.
    void onServiceAt(qint64 nowMs);

    QElapsedTimer m_clock;
    qint64 m_lastServiceTimeMs = 0;
    QTimer* m_timer = nullptr;
};
