#pragma once

#include "Enumeration.h"

// How a file hash calculation ended.
class FileHashCalculatorError : public Enumeration<FileHashCalculatorError, qint32> {
public:
    enum Value : qint32 {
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
        : Enumeration(value)
    {
    }

    // fromInt: an undefined number logs and gives UnspecifiedError. name: an undefined
    // held number logs and gives the number in decimal.

    int toInt() const { return value(); }

private:
    friend class Enumeration<FileHashCalculatorError, qint32>;
    static const EnumerationTable& table();
};
