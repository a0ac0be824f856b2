#pragma once

#include <QByteArray>

// Bytes written as hexadecimal pairs, blanks allowed: bytesFromHex("06 05 00 00 00").
inline QByteArray bytesFromHex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
