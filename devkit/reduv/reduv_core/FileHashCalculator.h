#pragma once

#include "FileHashCalculatorError.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>

namespace reduv_core_file_hash_calculator_impl {
class FileHashCalculatorImpl;
}

// Digest of a file or a byte range of it, computed on the shared file-hash worker thread;
// the signals arrive on the caller's thread. Destroying it while it runs interrupts the work.
class FileHashCalculator : public QObject {
    Q_OBJECT

public:
    // endPos is exclusive; -1 stands for the end of the file. Nothing is read before start.
    FileHashCalculator(QCryptographicHash::Algorithm algorithm, const QString& filePath, qint64 startPos, qint64 endPos,
        QObject* parent = nullptr);

    // Logs and does nothing while a calculation runs; computes afresh after finished.
    void start();
    // Of the last finished calculation; NoError before the first one and while one runs.
    FileHashCalculatorError error() const;
    // Raw digest of the last finished calculation; empty unless it ended with NoError.
    QByteArray result() const;

signals:
    // At most about every 500 ms, and once more with both equal to the range length
    // just before a successful end.
    void progress(qint64 bytesProcessed, qint64 bytesTotal);
    void finished();

private:
    reduv_core_file_hash_calculator_impl::FileHashCalculatorImpl* m_impl;
};
