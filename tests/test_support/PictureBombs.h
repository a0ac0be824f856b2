#pragma once

// Small pictures that cost a decoder far more than their size, built from the byte forms of
// their formats, and a few ordinary ones. The including target links Qt Gui.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

namespace picture_bombs {

inline quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray be16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A PNG or MNG chunk: length, type, data, CRC of type and data.
inline QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type) + data;
    return be32(quint32(data.size())) + typed + be32(crc32(typed));
}

inline QByteArray imageFile(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

inline QByteArray filledImageFile(
    int width, int height, Qt::GlobalColor color, const char* format, bool progressive = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return imageFile(image, format, progressive);
}

// A PNG of side x side pixels in a gradient: decoded in full, and small (some 100 KB at 4,096).
inline QByteArray gradientPng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            line[x] = qRgb(x * 256 / side, y * 256 / side, 128);
        }
    }
    return imageFile(image, "PNG");
}

// A 1 x 1 PNG whose header claims width x height: what a decoder allocates, from 70 bytes.
inline QByteArray pngClaiming(quint32 width, quint32 height)
{
    const QByteArray png = filledImageFile(1, 1, Qt::red, "PNG");
    const qsizetype ihdr = png.indexOf("IHDR");
    QByteArray data = png.mid(ihdr + 4, 13);
    qToBigEndian(width, data.data());
    qToBigEndian(height, data.data() + 4);
    return png.left(ihdr - 4) + pngChunk("IHDR", data) + png.mid(ihdr + 4 + 13 + 4);
}

// A real PNG of side x side RGB pixels, all zero: about 100 KB at 5,792, and every row decoded.
inline QByteArray pngOfZeroRows(quint32 side)
{
    const QByteArray ihdr = be32(side) + be32(side) + QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray rows(qsizetype(side) * (1 + 3 * qsizetype(side)), '\0');
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", qCompress(rows, 9).mid(4))
        + pngChunk("IEND", {});
}

// An MNG of some 120 bytes whose embedded PNG is 134,217,752 x 16 RGB, with a few zero rows.
inline QByteArray mngWithHugePng()
{
    QByteArray mhdr = be32(24) + be32(16) + be32(1) + be32(0) + be32(0) + be32(0) + be32(1);
    QByteArray ihdr = be32(0x08000018) + be32(16) + QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray zlibZeroRows = qCompress(QByteArray(64, '\0')).mid(4);
    return QByteArray("\x8AMNG\r\n\x1A\n", 8) + pngChunk("MHDR", mhdr) + pngChunk("IHDR", ihdr)
        + pngChunk("IDAT", zlibZeroRows) + pngChunk("IEND", {}) + pngChunk("MEND", {});
}

// An Apple icon file of that many empty entries.
inline QByteArray icnsWithEntries(int entries)
{
    QByteArray icns = "icns" + be32(quint32(8 + 8 * entries));
    for (int i = 0; i < entries; ++i) {
        icns += "ic07" + be32(8);
    }
    return icns;
}

// Entropy-coded bits, most significant first, with a zero stuffed after every 0xFF.
class JpegBitWriter {
public:
    void put(quint32 bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = quint8((m_byte << 1) | ((bits >> i) & 1u));
            if (++m_filled == 8) {
                emitByte();
            }
        }
    }
    // Pads the last byte with ones.
    QByteArray finish()
    {
        if (m_filled > 0) {
            put((1u << (8 - m_filled)) - 1, 8 - m_filled);
        }
        return m_bytes;
    }

private:
    void emitByte()
    {
        m_bytes.append(char(m_byte));
        if (m_byte == 0xFF) {
            m_bytes.append('\0');
        }
        m_byte = 0;
        m_filled = 0;
    }

    QByteArray m_bytes;
    quint8 m_byte = 0;
    int m_filled = 0;
};

inline QByteArray jpegSegment(quint8 marker, const QByteArray& data)
{
    return QByteArray(1, '\xFF') + char(marker) + be16(quint16(data.size() + 2)) + data;
}

// A progressive gray JPEG of side x side pixels whose coefficients are all zero: its DC scan
// and then `scans - 1` identical AC scans of a few end-of-band runs each, about 50 bytes a scan,
// every one a pass over the whole image for a decoder.
inline QByteArray progressiveJpegWithScans(int side, int scans)
{
    const int blocks = ((side + 7) / 8) * ((side + 7) / 8);
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += jpegSegment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
    jpeg += jpegSegment(
        0xC2, QByteArray(1, '\x08') + be16(quint16(side)) + be16(quint16(side)) + QByteArray("\x01\x01\x11\x00", 4));
    // DC: one code of one bit, "0", for difference category 0.
    jpeg += jpegSegment(
        0xC4, QByteArray(1, '\x00') + QByteArray("\x01", 1) + QByteArray(15, '\0') + QByteArray(1, '\0'));
    // AC: fifteen 4-bit codes for the end-of-band runs EOB0 .. EOB14 (symbols 0x00 .. 0xE0).
    QByteArray acSymbols;
    for (int n = 0; n <= 14; ++n) {
        acSymbols.append(char(n << 4));
    }
    jpeg
        += jpegSegment(0xC4, QByteArray(1, '\x10') + QByteArray(3, '\0') + char(15) + QByteArray(12, '\0') + acSymbols);

    JpegBitWriter dc;
    for (int i = 0; i < blocks; ++i) {
        dc.put(0, 1);
    }
    jpeg += jpegSegment(0xDA, QByteArray("\x01\x01\x00\x00\x00\x00", 6)) + dc.finish();

    JpegBitWriter ac;
    for (int left = blocks; left > 0;) {
        const int run = std::min(left, 32767);
        int n = 0;
        while ((2 << n) <= run) {
            ++n;
        }
        ac.put(quint32(n), 4);
        ac.put(quint32(run - (1 << n)), n);
        left -= run;
    }
    const QByteArray acScan = jpegSegment(0xDA, QByteArray("\x01\x01\x00\x01\x3F\x00", 6)) + ac.finish();
    for (int i = 1; i < scans; ++i) {
        jpeg += acScan;
    }
    return jpeg + QByteArray("\xFF\xD9", 2);
}

} // namespace picture_bombs
