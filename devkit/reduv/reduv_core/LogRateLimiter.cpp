#include "LogRateLimiter.h"

#include <QDeadlineTimer>
#include <QDebug>

LogRateLimiter::LogRateLimiter(qint64 intervalMsec)
    : m_intervalMsec(intervalMsec)
{
}

bool LogRateLimiter::allow(qint64* suppressed)
{
    return allowAt(QDeadlineTimer::current().deadline(), suppressed);
}

bool LogRateLimiter::allowAt(qint64 nowMsec, qint64* suppressed)
{
    if (m_hasAllowed && nowMsec - m_lastAllowedMsec < m_intervalMsec) {
        ++m_suppressed;
        return false;
    }
    m_hasAllowed = true;
    m_lastAllowedMsec = nowMsec;
    *suppressed = m_suppressed;
    m_suppressed = 0;
    return true;
}

void LogRateLimiter::noteSuppressed(QDebug& line, qint64 suppressed)
{
    if (suppressed > 0) {
        line.noquote() << QStringLiteral("(%1 more since the last such line)").arg(suppressed);
    }
}
