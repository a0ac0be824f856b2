#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

inline constexpr qint64 kMiB = 1048576;

// Bytes of the given size that differ from one seed to another and repeat no short period.
inline QByteArray patternBytes(qint64 size, char seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    char* data = bytes.data();
    for (qint64 i = 0; i < size; ++i) {
        data[i] = char(seed + i * 31 + i / 4093);
    }
    return bytes;
}

// Writes the file and returns its path.
inline QString writeTestFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    EXPECT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
    return path;
}
