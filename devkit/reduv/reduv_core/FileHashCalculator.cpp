/*
 * Public front that forwards every call to an implementation object and relays its signals. That
 * object is a child of this one, so deleting the front deletes it too, and its destructor is what
 * interrupts a task still running.
 */
#include "FileHashCalculator.h"

#include "FileHashCalculatorImpl.h"

FileHashCalculator::FileHashCalculator(
    QCryptographicHash::Algorithm algorithm, const QString& filePath, qint64 startPos, qint64 endPos, QObject* parent)
    : QObject(parent)
    , m_impl(
          new reduv_core_file_hash_calculator_impl::FileHashCalculatorImpl(algorithm, filePath, startPos, endPos, this))
{
    connect(m_impl, &reduv_core_file_hash_calculator_impl::FileHashCalculatorImpl::progress, this,
        &FileHashCalculator::progress);
    connect(m_impl, &reduv_core_file_hash_calculator_impl::FileHashCalculatorImpl::finished, this,
        &FileHashCalculator::finished);
}

void FileHashCalculator::start()
{
    m_impl->start();
}

FileHashCalculatorError FileHashCalculator::error() const
{
    return m_impl->error();
}

QByteArray FileHashCalculator::result() const
{
    return m_impl->result();
}
