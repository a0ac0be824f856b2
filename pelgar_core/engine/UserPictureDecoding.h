#pragma once

#include <QByteArray>
#include <QString>

// How a user's picture is judged from its header and made into its thumbnail. Only JPEG and
// the formats built into Qt are read, whatever image plugins the machine has: the others bring
// parsers of their own that a picture of a few bytes can keep busy for seconds or make allocate
// gigabytes. Nothing here touches the engine, so the thumbnail can be made on any thread.
namespace user_picture_decoding {

// Width and height of the largest picture read: a profile photo needs far less, and the
// largest one decodes to 64 MiB at most.
constexpr int kMaxUserPictureSide = 4096;
// Scans of one JPEG: progressive encoders write about ten, and every scan costs a pass over
// the whole image.
constexpr int kMaxJpegScans = 32;
// The thumbnail's width and height.
constexpr int kUserThumbnailSide = 64;

enum class PictureCheck {
    Usable,
    UnsupportedFormat,
    // A format that is read, but whose header is not.
    UnreadableHeader,
    TooLarge,
    TooManyScans,
};

// What the header says of the picture; nothing is decoded.
PictureCheck checkUserPicture(const QByteArray& imageData);
// The refusal of a picture that fails the check (empty for a usable one).
QString refusalText(PictureCheck check, const QByteArray& imageData);
// The 64 x 64 JPEG thumbnail, stretched from the picture; empty bytes when the picture fails
// the check or does not decode.
QByteArray userThumbnailFromImageData(const QByteArray& imageData);
// Start-of-scan markers of a JPEG, counted the way a decoder meets them (segments by their
// lengths, entropy-coded data up to the next marker, up to the end-of-image); counting stops
// at limit + 1.
int jpegScanCount(const QByteArray& jpeg, int limit);

} // namespace user_picture_decoding
