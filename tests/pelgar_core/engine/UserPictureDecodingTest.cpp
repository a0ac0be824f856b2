/*
 * Tests how a user picture is judged from its bytes before a thumbnail is made. A table of
 * generated files is run through the check, the refusal text and the thumbnail, which must agree
 * with each other: a usable picture has no refusal text and gives a thumbnail, a refused one has a
 * text and gives none. Separate tests fix the wording of the refusals and the way JPEG scans are
 * counted.
 */
#include "UserPictureDecoding.h"

#include "PictureBombs.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using namespace picture_bombs;
using user_picture_decoding::PictureCheck;

// The bytes come from a function pointer, so a large file is built when its own case runs and not
// together with the table.
struct PictureCase {
    const char* name;
    QByteArray (*bytes)();
    PictureCheck check;
};

// Red, green and blue vary over the picture, so the encoder has more to store than a single
// colour.
QByteArray grayImageFile(const char* format, bool progressive)
{
    QImage image(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        }
    }
    return imageFile(image, format, progressive);
}

// The pairs around a limit fix it exactly: 32 scans pass and 33 do not, and 4097 pixels are too
// many for either side, even when the other is 1. Size is judged before scans, so the file of 5792
// pixels with 2000 scans counts as too large, while the one of 4096 with 20000 fails on its scans.
// A known format with a broken header is unreadable, not unsupported.
const PictureCase kCases[] = {
    { "Png", [] { return filledImageFile(200, 100, Qt::red, "PNG"); }, PictureCheck::Usable },
    { "Jpeg", [] { return grayImageFile("JPEG", false); }, PictureCheck::Usable },
    { "ProgressiveJpeg", [] { return grayImageFile("JPEG", true); }, PictureCheck::Usable },
    { "Bmp", [] { return filledImageFile(30, 20, Qt::red, "BMP"); }, PictureCheck::Usable },
    { "Ppm", [] { return filledImageFile(30, 20, Qt::red, "PPM"); }, PictureCheck::Usable },
    { "JpegOf32Scans", [] { return progressiveJpegWithScans(2048, 32); }, PictureCheck::Usable },
    { "JpegOf33Scans", [] { return progressiveJpegWithScans(2048, 33); }, PictureCheck::TooManyScans },
    { "JpegScanBomb", [] { return progressiveJpegWithScans(4096, 20000); }, PictureCheck::TooManyScans },
    { "JpegOf5792", [] { return progressiveJpegWithScans(5792, 2000); }, PictureCheck::TooLarge },
    { "PngOf5792", [] { return pngClaiming(5792, 5792); }, PictureCheck::TooLarge },
    { "PngOneTooWide", [] { return pngClaiming(4097, 1); }, PictureCheck::TooLarge },
    { "PngOneTooHigh", [] { return pngClaiming(1, 4097); }, PictureCheck::TooLarge },
    { "Mng", [] { return mngWithHugePng(); }, PictureCheck::UnsupportedFormat },
    { "Icns", [] { return icnsWithEntries(1000); }, PictureCheck::UnsupportedFormat },
    { "Gif", [] { return QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14); }, PictureCheck::UnsupportedFormat },
    { "Text", [] { return QByteArray("not an image"); }, PictureCheck::UnsupportedFormat },
    { "Empty", [] { return QByteArray(); }, PictureCheck::UnsupportedFormat },
    { "JpegWithoutFrame", [] { return QByteArray("\xFF\xD8\xFF\xD9", 4); }, PictureCheck::UnreadableHeader },
    { "PngCutInItsHeader", [] { return pngClaiming(10, 10).left(20); }, PictureCheck::UnreadableHeader },
};

class UserPictureDecodingTest : public ::testing::TestWithParam<PictureCase> { };

// A picture that passes makes a 64 x 64 JPEG; one that does not makes none.
TEST_P(UserPictureDecodingTest, TheHeaderDecidesWhetherAThumbnailIsMade)
{
    const QByteArray bytes = GetParam().bytes();
    const PictureCheck check = user_picture_decoding::checkUserPicture(bytes);
    EXPECT_EQ(check, GetParam().check);
    // A text without a refusal, or a refusal without a text, fails here.
    EXPECT_EQ(user_picture_decoding::refusalText(check, bytes).isEmpty(), check == PictureCheck::Usable);
    const QByteArray thumbnail = user_picture_decoding::userThumbnailFromImageData(bytes);
    if (check != PictureCheck::Usable) {
        EXPECT_TRUE(thumbnail.isEmpty());
        return;
    }
    const QImage image = QImage::fromData(thumbnail, "JPEG");
    // The thumbnail is square whatever the shape of the picture, such as 200 x 100. A thumbnail
    // that could not be decoded would have the size 0 x 0.
    EXPECT_EQ(image.size(), QSize(64, 64));
}

INSTANTIATE_TEST_SUITE_P(Pictures, UserPictureDecodingTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<PictureCase>& param) { return std::string(param.param.name); });

TEST(UserPictureRefusalTest, TheRefusalSaysWhatIsPastItsBound)
{
    // Only the width is past the bound, yet the text gives both sides, read from the bytes. The
    // text about scans needs no bytes.
    const QByteArray png = pngClaiming(5792, 300);
    EXPECT_EQ(user_picture_decoding::refusalText(PictureCheck::TooLarge, png),
        QStringLiteral("The picture is 5792 x 300 pixels; at most 4096 x 4096 are accepted."));
    EXPECT_EQ(user_picture_decoding::refusalText(PictureCheck::TooManyScans, QByteArray()),
        QStringLiteral("The picture has more than 32 JPEG scans; at most 32 are accepted."));
}

TEST(JpegScanCountTest, CountsTheScansADecoderMeets)
{
    EXPECT_EQ(user_picture_decoding::jpegScanCount(progressiveJpegWithScans(64, 7), 100), 7);
    EXPECT_EQ(user_picture_decoding::jpegScanCount(grayImageFile("JPEG", false), 100), 1);
    // The encoder chooses the number of scans, so a range is checked: more than one, and few
    // enough for an ordinary progressive picture to pass.
    const int progressive = user_picture_decoding::jpegScanCount(grayImageFile("JPEG", true), 100);
    EXPECT_GE(progressive, 2);
    EXPECT_LE(progressive, user_picture_decoding::kMaxJpegScans);
    // Counting stops one past the limit.
    EXPECT_EQ(user_picture_decoding::jpegScanCount(progressiveJpegWithScans(64, 500), 32), 33);

    // A start-of-scan in entropy-coded data behind a stuffed zero or a restart marker is data,
    // and one after the end of the image is never read.
    const QByteArray oneScan = progressiveJpegWithScans(64, 1);
    // The last two bytes are the end-of-image marker; the misleading bytes go in front of it,
    // where they belong to the scan.
    const qsizetype end = oneScan.size() - 2;
    // The length 9 is given because the bytes contain zeros, at which a plain C string would end.
    // The segment added after the end marker is a real start-of-scan, so reading on would give 2.
    const QByteArray hidden = oneScan.left(end) + QByteArray("\xFF\x00\xDA\x00\x08\xFF\xD3\x00\xDA", 9)
        + oneScan.mid(end) + jpegSegment(0xDA, QByteArray(6, '\0'));
    EXPECT_EQ(user_picture_decoding::jpegScanCount(hidden, 100), 1);
    // A segment length past the end stops the count.
    EXPECT_EQ(user_picture_decoding::jpegScanCount(QByteArray("\xFF\xD8\xFF\xDA\xFF\xFF", 6), 100), 1);
}

} // namespace
