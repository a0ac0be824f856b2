/*
 * Pairs each error value with its name in a table built once, on the first call. A task reports
 * its error as a plain int that fromInt turns back, so a new value needs a row here.
 */
#include "FileHashCalculatorError.h"

const EnumerationTable& FileHashCalculatorError::table()
{
    static const EnumerationTable table("FileHashCalculatorError",
        {
            { NoError, "NoError" },
            { NoSuchFileError, "NoSuchFileError" },
            { FileReadError, "FileReadError" },
            { FileModifiedDuringProcessingError, "FileModifiedDuringProcessingError" },
            { FileDeletedDuringProcessingError, "FileDeletedDuringProcessingError" },
            { RangeIsOutOfBoundsError, "RangeIsOutOfBoundsError" },
            { InterruptedError, "InterruptedError" },
            { UnspecifiedError, "UnspecifiedError" },
        },
        UnspecifiedError, EnumerationTable::kUnexpectedIntValue);
    return table;
}
