#pragma once

#include <QString>

// How a file hash calculation ended.
class FileHashCalculatorError {
public:
    enum Value {
        NoError = 0,
        NoSuchFileError = 1,
        FileReadError = 2,
        FileModifiedDuringProcessingError = 3,
        FileDeletedDuringProcessingError = 4,
        RangeIsOutOfBoundsError = 5,
        InterruptedError = 6,
        UnspecifiedError = 7,
    };

    FileHashCalculatorError(Value value)
        : m_value(value)
    {
    }

    // An undefined number logs and gives UnspecifiedError.
    static FileHashCalculatorError fromInt(int value);

    int toInt() const { return m_value; }
    // An undefined held number logs and gives the number in decimal.
    QString name() const;

    bool operator==(const FileHashCalculatorError& other) const { return m_value == other.m_value; }

private:
    int m_value;
};
