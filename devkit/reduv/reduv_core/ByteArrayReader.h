#pragma once

#include <QByteArray>

// A cursor reading little-endian numbers from a byte array it does not own.
class ByteArrayReader {
public:
    explicit ByteArrayReader(const QByteArray* bytes);

    qint64 bytesAvailable() const;
    qint64 position() const { return m_position; }

    // 0 without moving when too few bytes remain.
    quint16 readUInt16();
    qint64 readInt64();

    // False, nothing written and no move, when too few bytes remain.
    bool readInt16To(qint16* value);
    bool readInt64To(qint64* value);

    QByteArray readRemaining();

private:
    template <typename T> bool readTo(T* value);

    const QByteArray* m_bytes;
    qint64 m_position = 0;
};
