/*
 * Converts each number to little-endian and appends its raw bytes, so the width follows the
 * argument type: appendInt16 of 258 adds the bytes 02 01. The target must be non-null; returning
 * it lets calls be nested.
 */
#include "ByteArrayWriter.h"

#include <QtEndian>

namespace {

template <typename T> QByteArray& appendLE(QByteArray* target, T value)
{
    const T le = qToLittleEndian(value);
    return target->append(reinterpret_cast<const char*>(&le), qsizetype(sizeof(T)));
}

} // namespace

QByteArray& ByteArrayWriter::appendInt8(QByteArray* target, qint8 value)
{
    return appendLE(target, value);
}

QByteArray& ByteArrayWriter::appendInt16(QByteArray* target, qint16 value)
{
    return appendLE(target, value);
}

QByteArray& ByteArrayWriter::appendInt64(QByteArray* target, qint64 value)
{
    return appendLE(target, value);
}

QByteArray& ByteArrayWriter::appendBytes(QByteArray* target, const QByteArray& bytes)
{
    return target->append(bytes);
}
