#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes; a failure is logged once and reported as false.
class FileUtil {
public:
    FileUtil() = delete;

    // On failure the output is left untouched.
    static bool readAll(const QString& filePath, QByteArray* output);
    // Atomic: the file holds either its old content or exactly the new bytes.
    static bool writeAll(const QString& filePath, const QByteArray& data);
};
