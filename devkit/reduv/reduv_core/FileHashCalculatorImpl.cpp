/*
 * Runs one calculation at a time by handing a fresh task to the shared worker and keeping only its
 * interruption mark. The mark doubles as the running flag: start sets it and onFinished clears it.
 * The task's signals are emitted on the worker thread and so arrive here queued.
 */
#include "FileHashCalculatorImpl.h"

#include "FileHashCalculatorTask.h"
#include "FileHashTaskManager.h"

#include <QDebug>

namespace reduv_core_file_hash_calculator_impl {

FileHashCalculatorImpl::FileHashCalculatorImpl(
    QCryptographicHash::Algorithm algorithm, const QString& filePath, qint64 startPos, qint64 endPos, QObject* parent)
    : QObject(parent)
    , m_algorithm(algorithm)
    , m_filePath(filePath)
    , m_startPos(startPos)
    , m_endPos(endPos)
{
}

FileHashCalculatorImpl::~FileHashCalculatorImpl()
{
    if (m_currentTask) {
        m_currentTask->store(true);
    }
}

void FileHashCalculatorImpl::start()
{
    if (m_currentTask) {
        qCritical() << "Already started;";
        return;
    }
    m_error = FileHashCalculatorError::NoError;
    m_result.clear();
    auto* task = new FileHashCalculatorTask(m_algorithm, m_filePath, m_startPos, m_endPos);
    // The mark and both connections are made before addTask, because after it the worker may step,
    // finish and delete the task.
    m_currentTask = task->interruptionMark();
    connect(task, &FileHashCalculatorTask::progress, this, &FileHashCalculatorImpl::onProgress);
    connect(task, &FileHashCalculatorTask::finished, this, &FileHashCalculatorImpl::onFinished);
    TaskManager::instance()->addTask(task);
}

void FileHashCalculatorImpl::onProgress(qint64 bytesProcessed, qint64 bytesTotal)
{
    emit progress(bytesProcessed, bytesTotal);
}

void FileHashCalculatorImpl::onFinished(int fileHashCalculatorError, const QByteArray& result)
{
    // Cleared before finished is emitted, so a handler can call start again at once.
    m_currentTask.reset();
    m_error = FileHashCalculatorError::fromInt(fileHashCalculatorError);
    m_result = result;
    emit finished();
}

} // namespace reduv_core_file_hash_calculator_impl
