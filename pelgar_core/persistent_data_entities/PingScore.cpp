/*
 * Holds a latency and jitter pair and prints it. The values are stored as given; PingTimeHistory
 * saturates its averages to 16 bits before building one.
 */
#include "PingScore.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

PingScore::PingScore(qint16 latencyInMillis, qint16 jitterInMillis)
    : m_latencyInMillis(latencyInMillis)
    , m_jitterInMillis(jitterInMillis)
{
}

QString PingScore::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(PingScore))
        .add(QStringLiteral("m_latencyInMillis"), QString::number(m_latencyInMillis))
        .add(QStringLiteral("m_jitterInMillis"), QString::number(m_jitterInMillis))
        .toString();
}
