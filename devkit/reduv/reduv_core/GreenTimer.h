#pragma once

#include <QObject>

class GreenTimerContext;

// Coarse timer driven by its thread's GreenTimerContext: no system timer of its own, a
// resolution of one 50 ms tick. Start, stop and query it on one thread.
class GreenTimer : public QObject {
    Q_OBJECT

public:
    explicit GreenTimer(QObject* parent = nullptr);

    // A running timer keeps its deadline; the new values apply from its next arming.
    void setInterval(qint64 msec);
    void setSingleShot(bool singleShot);

    // (Re)starts from now in the calling thread's context.
    void start();
    void start(qint64 msec);
    void stop();
    bool isActive() const;

signals:
    void timeout();

private:
    friend class GreenTimerContext;
    void fire();

    qint64 m_interval = 0;
    bool m_isSingleShot = false;
};
