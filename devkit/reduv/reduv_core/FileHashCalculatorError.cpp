#include "FileHashCalculatorError.h"

#include <QDebug>

namespace {

const char* const kNames[] = {
    "NoError",
    "NoSuchFileError",
    "FileReadError",
    "FileModifiedDuringProcessingError",
    "FileDeletedDuringProcessingError",
    "RangeIsOutOfBoundsError",
    "InterruptedError",
    "UnspecifiedError",
};

bool isDefined(int value)
{
    return value >= FileHashCalculatorError::NoError && value <= FileHashCalculatorError::UnspecifiedError;
}

}  // namespace

FileHashCalculatorError FileHashCalculatorError::fromInt(int value)
{
    if (!isDefined(value)) {
        qCritical() << "Unexpected intValue:" << value;
        return UnspecifiedError;
    }
    return Value(value);
}

QString FileHashCalculatorError::name() const
{
    if (!isDefined(m_value)) {
        qCritical() << "Unexpected m_value:" << m_value;
        return QString::number(m_value);
    }
    return QString::fromLatin1(kNames[m_value]);
}
