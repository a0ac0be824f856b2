/*
 * Creates the concrete monitor behind the abstract interface; on Windows, path() returns
 * backslashes even when given forward slashes.
 */
#include "DiskUseInfoMonitor.h"

#include "DiskUseInfoMonitorImpl.h"

#include <QDir>

DiskUseInfoMonitor::DiskUseInfoMonitor(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(path)
{
}

DiskUseInfoMonitor* DiskUseInfoMonitor::create(const QString& path, QObject* parent)
{
    return new system_info_kit_impl::DiskUseInfoMonitorImpl(QDir::toNativeSeparators(path), parent);
}
