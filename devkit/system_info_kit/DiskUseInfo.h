#pragma once

#include <QMetaType>
#include <QString>

// One disk sample of a watched path: its volume's total and free bytes and the bytes the
// path itself takes (a file's size, or the sum of the file sizes under a directory).
class DiskUseInfo {
public:
    DiskUseInfo() = default;
    DiskUseInfo(const QString& path, qint64 totalDiskSpaceInBytes, qint64 freeDiskSpaceInBytes,
        qint64 diskSpaceUsedByPathInBytes);

    // The figures of the path's own volume (a directory may be a mount point) with the bytes
    // the path takes as given.
    static DiskUseInfo withVolumeOf(const QString& path, qint64 diskSpaceUsedByPathInBytes);
    // A file's figures read at once, as they cost no walk: its volume's and its size. Null when
    // the path is no file.
    static DiskUseInfo ofFile(const QString& path);

    bool isNull() const { return m_isNull; }
    const QString& path() const { return m_path; }
    qint64 totalDiskSpaceInBytes() const { return m_totalDiskSpaceInBytes; }
    qint64 freeDiskSpaceInBytes() const { return m_freeDiskSpaceInBytes; }
    qint64 diskSpaceUsedByPathInBytes() const { return m_diskSpaceUsedByPathInBytes; }

    QString toString() const;

private:
    bool m_isNull = true;
    QString m_path;
    qint64 m_totalDiskSpaceInBytes = 0;
    qint64 m_freeDiskSpaceInBytes = 0;
    qint64 m_diskSpaceUsedByPathInBytes = 0;
};

Q_DECLARE_METATYPE(DiskUseInfo)
