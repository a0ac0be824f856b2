/*
 * Walks files and directories depth first, handing out each directory before its contents. One
 * stack holds the entries still to visit per level, the other the canonical path of the directory
 * each level lists; both grow and shrink together.
 */
#include "RecursiveFileIterator.h"

#include <QDir>

RecursiveFileIterator::RecursiveFileIterator(const QStringList& paths)
    : m_paths(paths)
{
    reset();
}

void RecursiveFileIterator::reset()
{
    m_stack.clear();
    m_stackDirs.clear();
    QList<QFileInfo> roots;
    roots.reserve(m_paths.size());
    for (const QString& path : m_paths) {
        roots.append(QFileInfo(path));
    }
    m_stack.append(roots);
    // The roots belong to no directory; the empty name keeps the stacks equally long.
    m_stackDirs.append(QString());
}

QFileInfo RecursiveFileIterator::next()
{
    while (!m_stack.isEmpty()) {
        QList<QFileInfo>& top = m_stack.last();
        if (top.isEmpty()) {
            m_stack.removeLast();
            m_stackDirs.removeLast();
            continue;
        }
        // Copied out before the append below, which may move the lists and leave top dangling.
        const QFileInfo entry = top.takeFirst();
        // Skips missing roots and entries deleted since their directory was listed.
        if (!entry.exists()) {
            continue;
        }
        if (entry.isDir()) {
            const QString canonical = entry.canonicalFilePath();
            // A directory that encloses itself through a link is handed out but not listed.
            if (!m_stackDirs.contains(canonical)) {
                m_stack.append(QDir(entry.absoluteFilePath())
                                   .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort));
                m_stackDirs.append(canonical);
            }
        }
        return entry;
    }
    // A QFileInfo without a path marks the end.
    return QFileInfo();
}
