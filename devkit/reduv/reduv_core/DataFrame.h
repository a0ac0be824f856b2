#pragma once

#include <QByteArray>

// One framed payload of a byte stream: "ROVOVOZ:", length, checksum, payload.
class DataFrame {
public:
    static constexpr qint32 kHeaderSize = 16;

    DataFrame() = default;
    explicit DataFrame(const QByteArray& data);

    bool isNull() const { return m_isNull; }
    QByteArray data() const { return m_data; }
    QByteArray toByteArray() const;

    // Takes the next valid frame from the front of the buffer, discarding garbage and
    // bad frames; a null frame when none is complete yet.
    static DataFrame readFrom(QByteArray* buffer, qint32 maxDataLength);

    static const QByteArray& signature();
    static qint32 checksum(const QByteArray& data);

private:
    bool m_isNull = true;
    QByteArray m_data;
};
