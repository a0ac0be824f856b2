#pragma once

#include <QObject>

class GreenTimer;
class TcpConnectionPool;

// In cloud mode, quits the application after a period without any framed-protocol
// connection; a connection cancels the count, the departure of the last one starts it anew.
class PelgarServerIdleDetector : public QObject {
    Q_OBJECT

public:
    // The time-out is kept in 64-bit ms, so every number of seconds is honoured.
    PelgarServerIdleDetector(int idleTimeoutSec, TcpConnectionPool* pool, QObject* parent);

    bool isCounting() const;

private slots:
    void checkConnections();
    void onIdleTimeout();

private:
    TcpConnectionPool* m_pool;
    GreenTimer* m_idleTimer;
    qint64 m_intervalMs;
};
