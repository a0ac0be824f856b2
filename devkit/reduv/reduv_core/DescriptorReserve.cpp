#include "DescriptorReserve.h"

#include "LogRateLimiter.h"

#include <QDebug>
#include <QFileDevice>
#include <QMutex>
#include <QMutexLocker>

#include <sys/resource.h>

#include <limits>

qint64 DescriptorReserve::reserveFor(qint64 limit)
{
    return qBound<qint64>(1, limit / kLimitDivisor, kMaxReserve);
}

qint64 DescriptorReserve::openFilesLimit()
{
    // Read each time: it is one system call, and the limit may be changed while the process runs.
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur > rlim_t(std::numeric_limits<qint64>::max())) {
        return -1;
    }
    return qint64(limit.rlim_cur);
}

bool DescriptorReserve::isInReserve(qint64 descriptor, qint64 limit)
{
    return limit >= 0 && descriptor >= limit - reserveFor(limit);
}

bool DescriptorReserve::closeWhenInReserve(QFileDevice* file)
{
    const qint64 limit = openFilesLimit();
    if (file == nullptr || !file->isOpen() || !isInReserve(file->handle(), limit)) {
        return false;
    }
    file->close();
    static QMutex mutex;
    static LogRateLimiter limiter;
    const QMutexLocker lock(&mutex);
    qint64 suppressed = 0;
    if (limiter.allow(&suppressed)) {
        QDebug line = qWarning().noquote();
        line << QStringLiteral("A file was not opened for a client: fewer than the %1 descriptors kept for the "
                               "server's own needs are free of %2.")
                    .arg(reserveFor(limit))
                    .arg(limit);
        LogRateLimiter::noteSuppressed(line, suppressed);
    }
    return true;
}
