/*
 * Gives a test server a tmpfs of limited size that already holds a copy of a prepared database.
 * The constructor works out the paths and mount options in the parent, as plain bytes, and enter()
 * uses them in the child, where it only makes system calls. The probe in isPermitted() and the
 * server handed to use() both go through enter().
 */
#include "SmallStorageDisk.h"

#include "EventLoopWait.h"
#include "ServerProcess.h"
#include "ServerStorage.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/sendfile.h>
#include <unistd.h>

SmallStorageDisk::SmallStorageDisk(const QString& preparedDir, const QString& mountPoint, qint64 freeBytes)
    : m_source(QFile::encodeName(serverDatabasePath(preparedDir)))
    , m_mountPoint(QFile::encodeName(mountPoint))
    , m_target(QFile::encodeName(serverDatabasePath(mountPoint)))
    // The file system's pages hold the database and the free bytes; a size is rounded up to a page.
    , m_options("size=" + QByteArray::number(QFileInfo(serverDatabasePath(preparedDir)).size() + freeBytes))
{
}

// A failed enter() leaves the child with exit code 97 or 98 before /bin/true runs, so a failed
// copy also counts as not permitted.
bool SmallStorageDisk::isPermitted() const
{
    QProcess probe;
    probe.setChildProcessModifier([this] { enter(); });
    probe.start(QStringLiteral("/bin/true"));
    return probe.waitForFinished(kGenerousWaitMs) && probe.exitStatus() == QProcess::NormalExit
        && probe.exitCode() == 0;
}

// The modifier holds a pointer to this object, so the disk must still exist when the server is
// started.
void SmallStorageDisk::use(ServerProcess& server) const
{
    server.setChildProcessModifier([this] { enter(); });
}

QString SmallStorageDisk::mountPoint() const
{
    return QFile::decodeName(m_mountPoint);
}

void SmallStorageDisk::enter() const
{
    // Where / is a shared mount, the tmpfs would also show up outside the child's namespace
    // without the private remount.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", m_mountPoint.constData(), "tmpfs", 0, m_options.constData()) != 0) {
        ::_exit(97);
    }
    const int from = ::open(m_source.constData(), O_RDONLY | O_CLOEXEC);
    const int to = ::open(m_target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (from < 0 || to < 0) {
        ::_exit(98);
    }
    // In the kernel: the child may run on a small stack of its own.
    while (true) {
        // With a null offset each call goes on from the file's own position, by at most 1 MiB,
        // until 0 marks the end.
        const ssize_t copied = ::sendfile(to, from, nullptr, 1 << 20);
        if (copied == 0) {
            break;
        }
        if (copied < 0) {
            ::_exit(98);
        }
    }
    ::close(from);
    ::close(to);
}
