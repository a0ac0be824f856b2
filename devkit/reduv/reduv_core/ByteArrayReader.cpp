/*
 * Reads numbers through one template that checks the remaining bytes, decodes and only then
 * advances the cursor.
 */
#include "ByteArrayReader.h"

#include "ByteArrayUtil.h"

#include <QtEndian>

ByteArrayReader::ByteArrayReader(const QByteArray* bytes)
    : m_bytes(bytes)
{
}

qint64 ByteArrayReader::bytesAvailable() const
{
    // Clamped, since the borrowed array may shrink between reads: position 8 in 6 bytes gives 0,
    // not -2.
    return qMax<qint64>(0, m_bytes->size() - m_position);
}

template <typename T> bool ByteArrayReader::readTo(T* value)
{
    if (bytesAvailable() < qint64(sizeof(T))) {
        return false;
    }
    *value = qFromLittleEndian<T>(m_bytes->constData() + m_position);
    m_position += qint64(sizeof(T));
    return true;
}

quint16 ByteArrayReader::readUInt16()
{
    quint16 value = 0;
    // A stored 0 looks the same as a short read; bytesAvailable() tells them apart.
    return readTo(&value) ? value : 0;
}

qint64 ByteArrayReader::readInt64()
{
    qint64 value = 0;
    return readTo(&value) ? value : 0;
}

bool ByteArrayReader::readInt16To(qint16* value)
{
    return readTo(value);
}

bool ByteArrayReader::readInt64To(qint64* value)
{
    return readTo(value);
}

QByteArray ByteArrayReader::readRemaining()
{
    if (bytesAvailable() == 0) {
        return QByteArray();
    }
    // A large remainder may share the array's storage, as slice() describes.
    const QByteArray rest = ByteArrayUtil::slice(*m_bytes, m_position, m_bytes->size() - m_position);
    m_position = m_bytes->size();
    return rest;
}
