#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

// ArgList items encoded by hand from the wire rules (a one-byte type code, then the value
// little-endian; lengths and counts as Int32), so that tests pin byte forms without going
// through the ArgList under test. Join them with +.
namespace hand_built_items {

template <typename T> QByteArray littleEndian(T value)
{
    QByteArray bytes(sizeof(T), Qt::Uninitialized);
    qToLittleEndian<T>(value, bytes.data());
    return bytes;
}

template <typename T> QByteArray typed(char code, T value)
{
    return QByteArray(1, code) + littleEndian<T>(value);
}

inline QByteArray boolean(bool value)
{
    return typed<quint8>(1, value ? 1 : 0);
}
inline QByteArray int8(qint8 value)
{
    return typed<qint8>(2, value);
}
inline QByteArray int16(qint16 value)
{
    return typed<qint16>(4, value);
}
inline QByteArray int32(qint32 value)
{
    return typed<qint32>(6, value);
}
inline QByteArray uint32(quint32 value)
{
    return typed<quint32>(7, value);
}
inline QByteArray int64(qint64 value)
{
    return typed<qint64>(8, value);
}
inline QByteArray float64(double value)
{
    return typed<double>(11, value);
}
inline QByteArray byteArray(const QByteArray& value)
{
    return typed<qint32>(24, qint32(value.size())) + value;
}
inline QByteArray string(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    return typed<qint32>(26, qint32(utf8.size())) + utf8;
}
inline QByteArray int64List(const QList<qint64>& values)
{
    QByteArray bytes = typed<qint32>(18, qint32(values.size()));
    for (const qint64 value : values) {
        bytes += littleEndian<qint64>(value);
    }
    return bytes;
}
inline QByteArray size(qint32 width, qint32 height)
{
    return typed<qint32>(30, width) + littleEndian<qint32>(height);
}

} // namespace hand_built_items
