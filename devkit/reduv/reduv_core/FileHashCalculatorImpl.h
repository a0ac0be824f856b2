#pragma once

#include "FileHashCalculatorError.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>

#include <atomic>
#include <memory>

namespace reduv_core_file_hash_calculator_impl {

class FileHashCalculatorImpl : public QObject {
    Q_OBJECT

public:
    FileHashCalculatorImpl(QCryptographicHash::Algorithm algorithm, const QString& filePath, qint64 startPos,
        qint64 endPos, QObject* parent);
    // Interrupts a running task; nobody hears how it ends.
    ~FileHashCalculatorImpl() override;

    void start();
    FileHashCalculatorError error() const { return m_error; }
    QByteArray result() const { return m_result; }

signals:
    void progress(qint64 bytesProcessed, qint64 bytesTotal);
    void finished();

private slots:
    void onProgress(qint64 bytesProcessed, qint64 bytesTotal);
    void onFinished(int fileHashCalculatorError, const QByteArray& result);

private:
    QCryptographicHash::Algorithm m_algorithm;
    QString m_filePath;
    qint64 m_startPos;
    qint64 m_endPos;
    // The running task's interruption mark, null when none runs. The task itself lives on
    // the worker thread and may be gone at any moment, so it is never touched from here.
    std::shared_ptr<std::atomic<bool>> m_currentTask;
    FileHashCalculatorError m_error = FileHashCalculatorError::NoError;
    QByteArray m_result;
};

} // namespace reduv_core_file_hash_calculator_impl
