#pragma once

#include "FileHashCalculatorError.h"
#include "FileHashState.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <memory>

namespace reduv_core_file_hash_calculator_impl {

// One calculation, hashed in steps of at most 1 MiB on the file-hash worker thread. The
// file is examined afresh before every step, so a change or deletion meanwhile is noticed.
class FileHashCalculatorTask : public QObject {
    Q_OBJECT

public:
    // endPos -1 stands for the end of the file. Nothing is read yet.
    FileHashCalculatorTask(
        QCryptographicHash::Algorithm algorithm, const QString& filePath, qint64 startPos, qint64 endPos);
    ~FileHashCalculatorTask() override;

    // Shared with whoever started the task, so that it can still be set safely after the
    // task has been deleted.
    std::shared_ptr<std::atomic<bool>> interruptionMark() const { return m_isInterrupted; }

    // One step; does nothing once finished.
    void onService();
    bool isFinished() const { return m_isFinished; }

signals:
    // fileError: a FileHashCalculatorError number; result empty unless NoError.
    void finished(int fileError, const QByteArray& result);
    void progress(qint64 bytesProcessed, qint64 bytesTotal);

private:
    bool prepareFirstStep();
    void finish(FileHashCalculatorError fileError);

    QString m_filePath;
    qint64 m_startPos;
    qint64 m_endPos;
    qint64 m_fileSize = -1;
    qint64 m_lastModifiedTime = -1;
    qint64 m_currentPos = -1;
    std::shared_ptr<std::atomic<bool>> m_isInterrupted;
    bool m_isFinished = false;
    FileHashCalculatorError m_fileError = FileHashCalculatorError::UnspecifiedError;
    // Monotonic, so a step of the system clock cannot hold progress back.
    QElapsedTimer m_sinceProgress;
    FileHashState m_hash;
};

} // namespace reduv_core_file_hash_calculator_impl
