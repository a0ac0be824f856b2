#pragma once

#include <QString>

// A client session's round-trip times condensed into latency and jitter.
class PingScore {
public:
    PingScore(qint16 latencyInMillis, qint16 jitterInMillis);

    qint16 latencyInMillis() const { return m_latencyInMillis; }
    qint16 jitterInMillis() const { return m_jitterInMillis; }

    QString toString() const;

private:
    qint16 m_latencyInMillis;
    qint16 m_jitterInMillis;
};
