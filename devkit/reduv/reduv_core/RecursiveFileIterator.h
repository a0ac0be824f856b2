#pragma once

#include <QFileInfo>
#include <QList>
#include <QStringList>

// Walks directory trees depth first, pre-order, one entry per call; hidden and system
// entries are left out, and missing entries are skipped.
class RecursiveFileIterator {
public:
    explicit RecursiveFileIterator(const QStringList& paths);

    // Starts the walk again from the roots.
    void reset();
    // An empty QFileInfo (empty path) after the last entry, and on every later call.
    QFileInfo next();

private:
    QStringList m_paths;
    // The top level is the last one.
    QList<QList<QFileInfo>> m_stack;
    // Canonical path of the directory each level lists (empty for the roots' level), so
    // that a symbolic link back to an enclosing directory is not entered again.
    QStringList m_stackDirs;
};
