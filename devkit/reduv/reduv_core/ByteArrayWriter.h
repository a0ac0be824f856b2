#pragma once

#include <QByteArray>

// Appends little-endian numbers to a byte array; each returns the target.
class ByteArrayWriter {
public:
    ByteArrayWriter() = delete;

    static QByteArray& appendInt8(QByteArray* target, qint8 value);
    static QByteArray& appendInt16(QByteArray* target, qint16 value);
    static QByteArray& appendInt64(QByteArray* target, qint64 value);
    static QByteArray& appendBytes(QByteArray* target, const QByteArray& bytes);
};
