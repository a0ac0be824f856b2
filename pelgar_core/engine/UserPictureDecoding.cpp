#include "UserPictureDecoding.h"
#include "LogRateLimiter.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QImageReader>

namespace user_picture_decoding {

namespace {

bool startsWith(const QByteArray& data, QByteArrayView prefix)
{
    return QByteArrayView(data).startsWith(prefix);
}

// The Qt format name of a picture in one of the formats read, by its leading bytes; empty for
// any other. Deciding here, rather than letting Qt ask every installed plugin, keeps plugins
// that nothing here names from ever seeing the bytes.
QByteArray formatOf(const QByteArray& data)
{
    if (startsWith(data, "\xFF\xD8\xFF")) {
        return QByteArrayLiteral("jpeg");
    }
    if (startsWith(data, "\x89PNG\r\n\x1A\n")) {
        return QByteArrayLiteral("png");
    }
    if (startsWith(data, "BM")) {
        return QByteArrayLiteral("bmp");
    }
    if (data.size() >= 3 && data.at(0) == 'P' && QByteArrayView(" \t\r\n").contains(data.at(2))) {
        switch (data.at(1)) {
        case '1':
        case '4':
            return QByteArrayLiteral("pbm");
        case '2':
        case '5':
            return QByteArrayLiteral("pgm");
        case '3':
        case '6':
            return QByteArrayLiteral("ppm");
        default:
            break;
        }
    }
    if (startsWith(data, "/* XPM */")) {
        return QByteArrayLiteral("xpm");
    }
    if (startsWith(data, "#define")) {
        return QByteArrayLiteral("xbm");
    }
    return QByteArray();
}

// A reader bound to the one format, with no fallback to another handler.
void prepareReader(QImageReader& reader, QBuffer& buffer, const QByteArray& data, const QByteArray& format)
{
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
}

bool isStandaloneMarker(quint8 marker)
{
    // TEM and the restart markers carry no length.
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

PictureCheck checkWithFormat(const QByteArray& imageData, const QByteArray& format, QSize* size)
{
    if (format.isEmpty()) {
        return PictureCheck::UnsupportedFormat;
    }
    QBuffer buffer;
    QImageReader reader;
    prepareReader(reader, buffer, imageData, format);
    *size = reader.size();
    if (!size->isValid() || size->isEmpty()) {
        return PictureCheck::UnreadableHeader;
    }
    if (size->width() > kMaxUserPictureSide || size->height() > kMaxUserPictureSide) {
        return PictureCheck::TooLarge;
    }
    if (format == "jpeg" && jpegScanCount(imageData, kMaxJpegScans) > kMaxJpegScans) {
        return PictureCheck::TooManyScans;
    }
    return PictureCheck::Usable;
}

} // namespace

int jpegScanCount(const QByteArray& jpeg, int limit)
{
    const auto* bytes = reinterpret_cast<const quint8*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    int scans = 0;
    // After the start-of-image marker.
    qsizetype pos = 2;
    while (pos + 1 < size && scans <= limit) {
        // Like the decoder, anything between segments that is no marker is skipped.
        if (bytes[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const quint8 marker = bytes[pos + 1];
        if (marker == 0xFF || marker == 0x00) {
            ++pos;
            continue;
        }
        if (marker == 0xD9) {
            break;
        }
        if (isStandaloneMarker(marker)) {
            pos += 2;
            continue;
        }
        if (pos + 3 >= size) {
            break;
        }
        const qsizetype length = (qsizetype(bytes[pos + 2]) << 8) | bytes[pos + 3];
        pos += 2 + length;
        if (marker != 0xDA) {
            continue;
        }
        ++scans;
        // The entropy-coded data runs to the next marker other than a stuffed zero or a restart.
        while (pos + 1 < size
            && !(bytes[pos] == 0xFF && bytes[pos + 1] != 0x00 && !(bytes[pos + 1] >= 0xD0 && bytes[pos + 1] <= 0xD7))) {
            ++pos;
        }
    }
    return scans;
}

PictureCheck checkUserPicture(const QByteArray& imageData)
{
    QSize size;
    return checkWithFormat(imageData, formatOf(imageData), &size);
}

QString refusalText(PictureCheck check, const QByteArray& imageData)
{
    switch (check) {
    case PictureCheck::Usable:
        return QString();
    case PictureCheck::UnsupportedFormat:
        return QStringLiteral(
            "The picture is in none of the formats accepted: JPEG, PNG, BMP, PBM, PGM, PPM, XBM, XPM.");
    case PictureCheck::UnreadableHeader:
        return QStringLiteral("The picture's header cannot be read.");
    case PictureCheck::TooLarge: {
        QSize size;
        checkWithFormat(imageData, formatOf(imageData), &size);
        return QStringLiteral("The picture is %1 x %2 pixels; at most %3 x %3 are accepted.")
            .arg(size.width())
            .arg(size.height())
            .arg(kMaxUserPictureSide);
    }
    case PictureCheck::TooManyScans:
        return QStringLiteral("The picture has more than %1 JPEG scans; at most %1 are accepted.").arg(kMaxJpegScans);
    }
    return QString();
}

QByteArray userThumbnailFromImageData(const QByteArray& imageData)
{
    const QByteArray format = formatOf(imageData);
    QSize size;
    if (checkWithFormat(imageData, format, &size) != PictureCheck::Usable) {
        return QByteArray();
    }
    QBuffer buffer;
    QImageReader reader;
    prepareReader(reader, buffer, imageData, format);
    if (format == "jpeg") {
        // The decoder scales by up to an eighth while it reads, never below what is asked.
        reader.setScaledSize(QSize(kUserThumbnailSide, kUserThumbnailSide));
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return QByteArray();
    }
    const QImage thumbnail
        = image.scaled(kUserThumbnailSide, kUserThumbnailSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    if (!thumbnail.save(&out, "JPEG", -1)) {
        REDUV_LIMITED_CRITICAL() << "Cannot encode a user thumbnail as JPEG";
        return QByteArray();
    }
    return bytes;
}

} // namespace user_picture_decoding
