#include "TestEnvironment.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>

#include <cstdlib>
#include <unistd.h>

namespace test_support {

namespace {

QString& rootStorage()
{
    static QString root;
    return root;
}

}  // namespace

void setUpScratchRoot()
{
    QByteArray pattern = QDir::tempPath().toUtf8() + "/pelgar-test-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) {
        std::abort();
    }
    rootStorage() = QString::fromUtf8(made);
    const QByteArray home = pattern + "/home";
    QDir().mkpath(QString::fromUtf8(home));
    ::setenv("HOME", home.constData(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
}

void removeScratchRoot()
{
    if (!rootStorage().isEmpty()) {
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
    const QString path = QStringLiteral("%1/%2-%3").arg(rootStorage(), prefix).arg(counter.fetchAndAddRelaxed(1));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

}  // namespace test_support
