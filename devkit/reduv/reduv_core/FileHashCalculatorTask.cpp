/*
 * Hashes a byte range of a file, one step per onService call, so that the caller can alternate
 * between tasks. The first step checks the range and records the file's size and modification
 * time. Each step that gets past this compares the file with that record, opens it anew, reads on
 * from m_currentPos and feeds the bytes to m_hash. Every ending goes through finish, which turns
 * later calls into no-ops.
 */
#include "FileHashCalculatorTask.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace reduv_core_file_hash_calculator_impl {

namespace {

constexpr qint64 kStepSize = 1048576;
constexpr qint64 kProgressIntervalMsec = 500;

qint64 modifiedMsec(const QFileInfo& info)
{
    return info.lastModified().toMSecsSinceEpoch();
}

bool isRegularFile(const QFileInfo& info)
{
    return info.exists() && info.isFile();
}

} // namespace

FileHashCalculatorTask::FileHashCalculatorTask(
    QCryptographicHash::Algorithm algorithm, const QString& filePath, qint64 startPos, qint64 endPos)
    : m_filePath(filePath)
    , m_startPos(startPos)
    , m_endPos(endPos)
    , m_isInterrupted(std::make_shared<std::atomic<bool>>(false))
    , m_hash(algorithm)
{
    // Counts from construction, so time spent waiting in the queue brings the first progress
    // report forward.
    m_sinceProgress.start();
}

FileHashCalculatorTask::~FileHashCalculatorTask()
{
    qDebug() << "Deleted";
}

bool FileHashCalculatorTask::prepareFirstStep()
{
    const QFileInfo info(m_filePath);
    if (!isRegularFile(info)) {
        finish(FileHashCalculatorError::NoSuchFileError);
        return false;
    }
    m_fileSize = info.size();
    // Resolved at the first step and not in the constructor, so a file that grows while the task
    // is queued is hashed to its new end.
    if (m_endPos == -1) {
        m_endPos = m_fileSize;
    }
    m_lastModifiedTime = modifiedMsec(info);
    // A start equal to the file size is accepted and gives an empty range: in a 100-byte file, 100
    // to -1 becomes 100 to 100.
    if (m_startPos < 0 || m_startPos > m_fileSize) {
        qCritical() << "Invalid m_startPos=" << m_startPos << "; m_fileSize=" << m_fileSize;
        finish(FileHashCalculatorError::RangeIsOutOfBoundsError);
        return false;
    }
    m_currentPos = m_startPos;
    if (m_endPos < m_startPos || m_endPos > m_fileSize) {
        qCritical() << "Invalid m_endPos=" << m_endPos << "; m_startPos=" << m_startPos
                    << ", m_fileSize=" << m_fileSize;
        finish(FileHashCalculatorError::RangeIsOutOfBoundsError);
        return false;
    }
    return true;
}

void FileHashCalculatorTask::onService()
{
    if (m_isFinished) {
        return;
    }
    // Looked at once per step, so an interruption takes effect before the next read, not in the
    // middle of one.
    if (m_isInterrupted->load()) {
        finish(FileHashCalculatorError::InterruptedError);
        return;
    }
    // A size of -1 marks a task not yet prepared. When prepareFirstStep returns false it has
    // already called finish.
    if (m_fileSize == -1 && !prepareFirstStep()) {
        return;
    }
    const QFileInfo info(m_filePath);
    if (!isRegularFile(info)) {
        finish(FileHashCalculatorError::FileDeletedDuringProcessingError);
        return;
    }
    if (info.size() != m_fileSize || modifiedMsec(info) != m_lastModifiedTime) {
        finish(FileHashCalculatorError::FileModifiedDuringProcessingError);
        return;
    }
    if (m_currentPos < 0 || m_currentPos > m_fileSize) {
        qCritical() << "Invalid m_currentPos=" << m_currentPos << "; m_fileSize=" << m_fileSize;
        finish(FileHashCalculatorError::RangeIsOutOfBoundsError);
        return;
    }

    // One buffer per thread serves every task stepped there.
    thread_local QByteArray buffer(kStepSize, Qt::Uninitialized);
    // A range of 0 to 2500000 is read as 1048576, 1048576 and 402848 bytes. For an empty range
    // this is 0; the read of 0 bytes is then no error, and the task ends with the digest of no
    // data.
    const qint64 wanted = qMin(m_endPos - m_currentPos, kStepSize);
    qint64 read = -1;
    {
        // Closed before any result is reported: whoever receives it may at once expect
        // the file to be free (to move or delete it, say).
        QFile file(m_filePath);
        if (file.open(QIODevice::ReadOnly) && file.seek(m_currentPos) && file.pos() == m_currentPos) {
            read = file.read(buffer.data(), wanted);
        }
    }
    // A failed or empty read before the end would never make headway (and -1 would move
    // the position backwards).
    if (read < 0 || (read == 0 && wanted > 0)) {
        finish(FileHashCalculatorError::FileReadError);
        return;
    }
    m_currentPos += read;
    m_hash.addData(QByteArrayView(buffer.constData(), read));

    if (m_currentPos > m_endPos) {
        qCritical() << "m_endPos < m_currentPos";
        finish(FileHashCalculatorError::RangeIsOutOfBoundsError);
        return;
    }
    const qint64 total = m_endPos - m_startPos;
    if (m_currentPos == m_endPos) {
        emit progress(total, total);
        finish(FileHashCalculatorError::NoError);
        qDebug() << m_hash.result().toHex();
        return;
    }
    if (m_sinceProgress.elapsed() > kProgressIntervalMsec) {
        m_sinceProgress.restart();
        emit progress(m_currentPos - m_startPos, total);
    }
}

void FileHashCalculatorTask::finish(FileHashCalculatorError fileError)
{
    m_fileError = fileError;
    m_isFinished = true;
    const QByteArray result = fileError == FileHashCalculatorError::NoError ? m_hash.result() : QByteArray();
    emit finished(fileError.toInt(), result);
}

} // namespace reduv_core_file_hash_calculator_impl
