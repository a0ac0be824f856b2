#include "DescriptorReserve.h"

#include "LogRateLimiter.h"

#include <QDebug>
#include <QFileDevice>

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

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

namespace {

// Clients can provoke these lines as often as they like.
void warnRefused(LogRateLimiter& limiter, const char* what, qint64 limit)
{
    limiter.passLine(QtWarningMsg, [what, limit](QDebug& line) {
        line.noquote() << QStringLiteral("%1 for a client: fewer than the %2 descriptors kept for the server's own "
                                         "needs are free of %3.")
                              .arg(QLatin1String(what))
                              .arg(DescriptorReserve::reserveFor(limit))
                              .arg(limit);
    });
}

} // namespace

bool DescriptorReserve::closeWhenInReserve(QFileDevice* file)
{
    const qint64 limit = openFilesLimit();
    if (file == nullptr || !file->isOpen() || !isInReserve(file->handle(), limit)) {
        return false;
    }
    file->close();
    static LogRateLimiter limiter;
    warnRefused(limiter, "A file was not opened", limit);
    return true;
}

qint64 DescriptorReserve::lowestFreeDescriptor()
{
    // Needs no file system: only running out of descriptors (or memory) makes it fail.
    const int probe = ::eventfd(0, EFD_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
    }
    return probe;
}

bool DescriptorReserve::isConnectionInReserve(qint64 descriptor)
{
    const qint64 limit = openFilesLimit();
    if (descriptor >= 0 && !isInReserve(descriptor, limit)) {
        return false;
    }
    static LogRateLimiter limiter;
    warnRefused(limiter, "A connection was not made", limit);
    return true;
}
