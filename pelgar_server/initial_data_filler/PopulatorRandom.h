#pragma once

#include <QRandomGenerator>

namespace initial_data_filler_impl {

// A uniform draw from low to high, both included; low when the range is empty.
inline qint64 randomInRange(qint64 low, qint64 high)
{
    if (high <= low) {
        return low;
    }
    return low + qint64(QRandomGenerator::global()->bounded(quint64(high - low) + 1));
}

// A uniform index below size (which must be positive).
inline qsizetype randomIndex(qsizetype size)
{
    return qsizetype(QRandomGenerator::global()->bounded(quint64(size)));
}

// Uniform in [0, 1) with 53 bits of resolution.
inline double randomUnit()
{
    return double(QRandomGenerator::global()->generate64() >> 11) * 0x1.0p-53;
}

} // namespace initial_data_filler_impl
