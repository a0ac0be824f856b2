// Any bytes as a user's picture: judged from the header, JPEG scans counted, and the thumbnail
// made. A picture that fails the check has no thumbnail; one that has a thumbnail has one of
// 64 x 64; the scan count never passes its limit by more than one.
#include "UserPictureDecoding.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void checkUserPicture(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "user_picture_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray picture(reinterpret_cast<const char*>(data), qsizetype(size));
    using user_picture_decoding::PictureCheck;
    const PictureCheck check = user_picture_decoding::checkUserPicture(picture);
    checkUserPicture(user_picture_decoding::refusalText(check, picture).isEmpty() == (check == PictureCheck::Usable),
        "a refusal without text, or a text without refusal");
    checkUserPicture(user_picture_decoding::jpegScanCount(picture, 4) <= 5, "the scan count ran past its limit");

    const QByteArray thumbnail = user_picture_decoding::userThumbnailFromImageData(picture);
    checkUserPicture(check == PictureCheck::Usable || thumbnail.isEmpty(), "a refused picture has a thumbnail");
    if (!thumbnail.isEmpty()) {
        checkUserPicture(QImage::fromData(thumbnail, "JPEG").size() == QSize(64, 64), "a thumbnail not of 64 x 64");
    }
    return 0;
}
