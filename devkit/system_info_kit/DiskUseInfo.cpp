/*
 * Builds disk samples, combining the figures of a path's volume with the bytes the path itself
 * takes, and renders them as text.
 */
#include "DiskUseInfo.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QFileInfo>
#include <QStorageInfo>

DiskUseInfo::DiskUseInfo(
    const QString& path, qint64 totalDiskSpaceInBytes, qint64 freeDiskSpaceInBytes, qint64 diskSpaceUsedByPathInBytes)
    : m_isNull(false)
    , m_path(path)
    , m_totalDiskSpaceInBytes(totalDiskSpaceInBytes)
    , m_freeDiskSpaceInBytes(freeDiskSpaceInBytes)
    , m_diskSpaceUsedByPathInBytes(diskSpaceUsedByPathInBytes)
{
}

DiskUseInfo DiskUseInfo::withVolumeOf(const QString& path, qint64 diskSpaceUsedByPathInBytes)
{
    // A relative path is resolved against the current directory first. If no valid volume is
    // found, Qt reports -1 for both sizes, and the result is still not null.
    const QStorageInfo storage(QFileInfo(path).absoluteFilePath());
    return DiskUseInfo(path, storage.bytesTotal(), storage.bytesFree(), diskSpaceUsedByPathInBytes);
}

DiskUseInfo DiskUseInfo::ofFile(const QString& path)
{
    // Links are followed, so a link to a file yields its target's size; a directory or a missing
    // path gives the null sample.
    const QFileInfo fileInfo(path);
    return fileInfo.isFile() ? withVolumeOf(path, fileInfo.size()) : DiskUseInfo();
}

QString DiskUseInfo::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(DiskUseInfo))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_path"), m_path)
        .add(QStringLiteral("m_totalDiskSpaceInBytes"), QString::number(m_totalDiskSpaceInBytes))
        .add(QStringLiteral("m_freeDiskSpaceInBytes"), QString::number(m_freeDiskSpaceInBytes))
        .add(QStringLiteral("m_diskSpaceUsedByPathInBytes"), QString::number(m_diskSpaceUsedByPathInBytes))
        .toString();
}
