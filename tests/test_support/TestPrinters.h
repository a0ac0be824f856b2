/*
 * Overloads that write Qt strings, byte arrays and string lists with delimiters, so that empty
 * values stay visible.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable gtest failure messages for Qt values (found through argument-dependent lookup).
inline void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

// Hex shows unprintable bytes too: "A\n" prints as bytes(41 0a).
inline void PrintTo(const QByteArray& value, std::ostream* os)
{
    *os << "bytes(" << value.toHex(' ').toStdString() << ')';
}

inline void PrintTo(const QStringList& value, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < value.size(); ++i) {
        *os << (i ? ", " : "") << '"' << value.at(i).toStdString() << '"';
    }
    *os << '}';
}
