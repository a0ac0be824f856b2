/*
 * Gives a test process one temporary root for its scratch folders and lists the files it holds
 * open. setUpScratchRoot() must run before makeScratchDir() and before anything reads HOME or the
 * XDG folders, which it moves into the root. The root's path travels to child processes in an
 * environment variable; where it was inherited, g_ownsRoot stays false and removeScratchRoot()
 * does nothing.
 */
#include "TestEnvironment.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace test_support {

namespace {

QString& rootStorage()
{
    static QString root;
    return root;
}

// Set in the process that made the scratch root; a re-executed death-test child inherits it
// and neither makes nor removes a root of its own.
constexpr const char* kRootVariable = "PELGAR_TEST_SCRATCH_ROOT";
bool g_ownsRoot = false;

} // namespace

void setUpScratchRoot()
{
    if (const char* inherited = ::getenv(kRootVariable); inherited != nullptr && *inherited != '\0') {
        rootStorage() = QString::fromUtf8(inherited);
        return;
    }
    QByteArray pattern = QDir::tempPath().toUtf8() + "/pelgar-test-XXXXXX";
    // mkdtemp() fills in the X's in place and returns the same buffer, so pattern holds the real
    // path from here on and must not change while made is in use.
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) {
        std::abort();
    }
    rootStorage() = QString::fromUtf8(made);
    g_ownsRoot = true;
    ::setenv(kRootVariable, made, 1);
    const QByteArray home = pattern + "/home";
    QDir().mkpath(QString::fromUtf8(home));
    ::setenv("HOME", home.constData(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
}

void removeScratchRoot()
{
    if (g_ownsRoot && !rootStorage().isEmpty()) {
        QDir(rootStorage()).removeRecursively();
    }
}

QString scratchRoot()
{
    return rootStorage();
}

QString makeScratchDir(const QString& prefix)
{
    static QAtomicInt counter;
    // The process id keeps folders of a death-test child apart from its parent's.
    const QString path
        = QStringLiteral("%1/%2-%3-%4").arg(rootStorage(), prefix).arg(::getpid()).arg(counter.fetchAndAddRelaxed(1));
    // Process ids come round again, so a folder of this name may be left from an earlier child
    // under the same root.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QStringList openFilePaths()
{
    QStringList paths;
    std::error_code error;
    // The error code keeps a missing /proc from throwing; the list is then empty. Pipes and
    // sockets are listed too, under names such as "socket:[123]".
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error) {
            paths.append(QString::fromStdString(target.string()));
        }
    }
    return paths;
}

bool isHeldOpen(const QString& path)
{
    // Matches any part of a path: a folder counts as held when a file inside it is open, and
    // "/a/b" also matches "/a/bc".
    return !openFilePaths().filter(path).isEmpty();
}

} // namespace test_support
