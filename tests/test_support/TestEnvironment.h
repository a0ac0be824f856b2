#pragma once

#include <QString>
#include <QStringList>

// The per-process scratch folder of a test run. HOME and XDG_DATA_HOME point into it,
// so nothing a test does reaches the real home folder.
namespace test_support {

QString scratchRoot();

// A new empty folder under the scratch root.
QString makeScratchDir(const QString& prefix);

// What this process holds open now: the targets of its file descriptors.
QStringList openFilePaths();
// Whether a file descriptor of this process points at the path.
bool isHeldOpen(const QString& path);

} // namespace test_support
