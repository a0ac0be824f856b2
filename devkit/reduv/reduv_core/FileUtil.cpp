/*
 * Reads a whole file into memory or replaces a whole file's content. Both directions loop, because
 * a single read or write may handle fewer bytes than asked for.
 */
#include "FileUtil.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

namespace {

constexpr qint64 kReadPieceSize = 16384;

} // namespace

bool FileUtil::readAll(const QString& filePath, QByteArray* output)
{
    QFile file(filePath);
    if (!file.exists()) {
        qCritical() << "File does not exist:" << filePath << ".";
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "Cannot open file:" << filePath << ".";
        return false;
    }
    // Collected locally and handed over only at the end, so an error halfway cannot leave part of
    // the file in the caller's array.
    QByteArray result;
    QByteArray buffer(kReadPieceSize, Qt::Uninitialized);
    for (;;) {
        // A file of 40000 bytes typically arrives as 16384, 16384 and 7232, and a further read of
        // 0 ends the loop.
        const qint64 read = file.read(buffer.data(), kReadPieceSize);
        if (read < 0) {
            qCritical() << "file.read(..) failed;";
            return false;
        }
        if (read == 0) {
            break;
        }
        result.append(buffer.constData(), read);
    }
    *output = result;
    return true;
}

bool FileUtil::writeAll(const QString& filePath, const QByteArray& data)
{
    // Written beside the target and renamed over it on commit, so a failure never
    // leaves the path without its old content.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical() << "Cannot write file:" << filePath << ".";
        return false;
    }
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 taken = file.write(data.constData() + written, data.size() - written);
        // A write that takes nothing would never finish.
        if (taken <= 0) {
            qCritical() << "Cannot write file:" << filePath << ".";
            // Leaving without commit makes QSaveFile discard its temporary file.
            return false;
        }
        written += taken;
    }
    // Buffered data may fail to reach the disk only here, so success is not known before commit
    // returns.
    if (!file.commit()) {
        qCritical() << "Cannot write file:" << filePath << ".";
        return false;
    }
    return true;
}
