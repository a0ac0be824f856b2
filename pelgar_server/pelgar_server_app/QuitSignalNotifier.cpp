/*
 * Turns termination signals into a quit of the Qt event loop through a non-blocking pipe. The
 * constructor creates the pipe and a notifier on its read end, then installs the handler; a signal
 * writes a byte, and the slot drains the pipe and asks the application to quit. Both ends sit in
 * file-wide variables because a signal handler receives no object pointer.
 */
#include "QuitSignalNotifier.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pelgar_server_app_impl {

namespace {

// The pipe's ends; -1 while no notifier exists. Plain ints, so the handler reads them safely.
volatile sig_atomic_t g_quitSignalReadFd = -1;
volatile sig_atomic_t g_quitSignalWriteFd = -1;

constexpr int kQuitSignals[] = { SIGTERM, SIGINT };

extern "C" void onQuitSignal(int)
{
    // Only async-signal-safe calls here; a full pipe already holds a pending wake-up.
    const int savedErrno = errno;
    const int fd = g_quitSignalWriteFd;
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    // write() may change errno, which the interrupted code could be about to read.
    errno = savedErrno;
}

void setQuitSignalAction(void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kQuitSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace

QuitSignalNotifier::QuitSignalNotifier(QObject* parent)
    : QObject(parent)
{
    int fds[2] = { -1, -1 };
    // Non-blocking, so the handler cannot hang on a full pipe and the draining loop ends at an
    // empty one.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCritical().noquote() << "Cannot create the signal pipe: " + QString::fromLocal8Bit(std::strerror(errno));
        // m_notifier stays null here, which tells the destructor that there is nothing to undo.
        return;
    }
    g_quitSignalReadFd = fds[0];
    g_quitSignalWriteFd = fds[1];
    m_notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalNotifier::onSignalled);
    setQuitSignalAction(&onQuitSignal);
}

QuitSignalNotifier::~QuitSignalNotifier()
{
    if (m_notifier == nullptr) {
        return;
    }
    // The default actions come back first, so no later signal writes to a descriptor closed below.
    setQuitSignalAction(SIG_DFL);
    delete m_notifier;
    const int readFd = g_quitSignalReadFd;
    const int writeFd = g_quitSignalWriteFd;
    g_quitSignalWriteFd = -1;
    g_quitSignalReadFd = -1;
    ::close(writeFd);
    ::close(readFd);
}

void QuitSignalNotifier::onSignalled()
{
    char buffer[64];
    while (::read(g_quitSignalReadFd, buffer, sizeof(buffer)) > 0) { }
    qInfo() << "Quitting...";
    QCoreApplication::quit();
}

} // namespace pelgar_server_app_impl
