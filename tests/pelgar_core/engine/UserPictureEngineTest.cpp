/*
 * Drives the picture engine against the fixture's storage, writing pictures either through the
 * engine or straight through the DAO. The gap between the two paths shows what the engine
 * remembers: a direct write leaves a kept thumbnail stale, while a write through the engine drops
 * it. Thumbnails are asked for in two ways, by a call that returns the bytes and by one that hands
 * them to a callback, and both share what is kept. Tests of the callback way have to run the event
 * loop until the result is there, so their order of requests, changes and waiting matters.
 */
#include "UserPictureEngine.h"

#include "EngineDataFixture.h"
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "PictureBombs.h"
#include "UserPicture.h"
#include "UserPictureDao.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QImageReader>

#include <memory>
#include <optional>

namespace {

// An image file of that size and colour in the format.
QByteArray imageFile(int width, int height, Qt::GlobalColor color, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into bytes, which is declared before it and so outlives it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The format is told from the content, as a buffer has no file name to go by. Bytes that no image
// plugin recognises give an empty name.
QByteArray imageFormatOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

// Users 1..3; user 1 has a 200x100 red picture.
class UserPictureEngineTest : public EngineDataTest {
protected:
    void SetUp() override
    {
        EngineDataTest::SetUp();
        for (qint64 userId = 1; userId <= 3; ++userId) {
            addUser(userId);
        }
        // Written past the engine, with 100 as creation and 200 as modification time. Later tests
        // look for exactly these two numbers.
        m_storage->userPictureDao()->insertOrReplaceUserPicture(
            UserPicture(1, imageFile(200, 100, Qt::red), UserPictureProperties(), 100, 200));
        endTurn();
    }

    UserPictureEngine* pictures() const { return m_engine->userPictureEngine(); }

    // The picture row changed behind the engine's back.
    void replaceStoredPicture(qint64 userId, const QByteArray& imageData)
    {
        // The engine is not asked, so it cannot drop a thumbnail it holds. Where a test then still
        // sees the old thumbnail, that one was kept; where it sees the new picture, nothing was
        // kept.
        m_storage->userPictureDao()->insertOrReplaceUserPicture(
            UserPicture(userId, imageData, UserPictureProperties(), 300, 400));
    }
};

// Made without a display, in a plain QCoreApplication.
TEST_F(UserPictureEngineTest, TheThumbnailIsA64By64JpegStretchedFromThePicture)
{
    const QByteArray thumbnail = pictures()->userThumbnail(1);
    ASSERT_FALSE(thumbnail.isEmpty());
    EXPECT_EQ(imageFormatOf(thumbnail), QByteArray("jpeg"));
    const QImage image = QImage::fromData(thumbnail);
    EXPECT_EQ(image.size(), QSize(64, 64));
    // The far corner is red only if the 200x100 picture fills the whole square. Scaled with its
    // proportions kept it would be 64x32 and not reach this pixel. JPEG loses some colour, hence
    // bounds instead of exact values.
    const QColor corner = image.pixelColor(63, 63);
    EXPECT_GT(corner.red(), 200);
    EXPECT_LT(corner.green(), 60);
}

TEST_F(UserPictureEngineTest, AThumbnailIsKeptUntilTheEngineChangesThePicture)
{
    const QByteArray red = pictures()->userThumbnail(1);
    replaceStoredPicture(1, imageFile(64, 64, Qt::blue));
    // Still the red bytes although the row is blue by now, so the table was not read again.
    EXPECT_EQ(pictures()->userThumbnail(1), red);

    // The picture is smaller than a thumbnail this time, so the size check below also covers
    // enlarging, from 30x30 to 64x64.
    pictures()->setUserPicture(1, imageFile(30, 30, Qt::green), UserPictureProperties());
    const QImage green = QImage::fromData(pictures()->userThumbnail(1));
    EXPECT_GT(green.pixelColor(10, 10).green(), 200);
    EXPECT_EQ(green.size(), QSize(64, 64));
}

TEST_F(UserPictureEngineTest, NoUsablePictureGivesAnEmptyThumbnailThatIsRemembered)
{
    EXPECT_TRUE(pictures()->userThumbnail(2).isEmpty());
    replaceStoredPicture(2, imageFile(10, 10, Qt::red));
    // User 2 has a usable picture by now, but the empty answer of the first call is kept like a
    // real thumbnail.
    EXPECT_TRUE(pictures()->userThumbnail(2).isEmpty());

    pictures()->setUserPicture(3, "not an image", UserPictureProperties());
    EXPECT_TRUE(pictures()->userThumbnail(3).isEmpty());
    // Saving through the engine drops a remembered empty answer too; otherwise user 3 would stay
    // without a thumbnail after a good picture follows a bad one.
    pictures()->setUserPicture(3, imageFile(10, 10, Qt::red), UserPictureProperties());
    EXPECT_FALSE(pictures()->userThumbnail(3).isEmpty());
}

TEST_F(UserPictureEngineTest, AMissingUserGetsAnEmptyThumbnailThatIsNotRemembered)
{
    // Unlike user 2, who exists without a picture, user 9 has no user record at all. Were this
    // empty answer kept, the picture written directly below would stay unseen.
    EXPECT_TRUE(pictures()->userThumbnail(9).isEmpty());
    addUser(9);
    replaceStoredPicture(9, imageFile(10, 10, Qt::red));
    EXPECT_FALSE(pictures()->userThumbnail(9).isEmpty());
}

TEST_F(UserPictureEngineTest, SettingAPictureKeepsItsCreationTime)
{
    // Read before both writes, so it is a lower bound for the times that the engine stamps itself.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    pictures()->setUserPicture(1, "new", UserPictureProperties());
    // Empty image data still makes a row: the picture read back is not null, and the count at the
    // end is 2.
    pictures()->setUserPicture(2, QByteArray(), UserPictureProperties());
    const UserPicture replaced = pictures()->userPictureByUserId(1);
    EXPECT_EQ(replaced.imageData(), QByteArray("new"));
    // The 100 comes from the row of SetUp. Only the modification time moves when a picture is
    // replaced.
    EXPECT_EQ(replaced.createdUtcMillis(), 100);
    EXPECT_GE(replaced.lastModifiedUtcMillis(), before);
    const UserPicture first = pictures()->userPictureByUserId(2);
    ASSERT_FALSE(first.isNull());
    EXPECT_GE(first.createdUtcMillis(), before);
    EXPECT_EQ(first.createdUtcMillis(), first.lastModifiedUtcMillis());
    // A first picture is announced as changed.
    EXPECT_EQ(digests(),
        (QStringList { "UserPictureChangedEngineEvent[m_userId=1]", "UserPictureChangedEngineEvent[m_userId=2]" }));
    EXPECT_EQ(pictures()->userPictureCount(), 2);
}

TEST_F(UserPictureEngineTest, SavingForAMissingUserWritesNothingButForgetsItsThumbnail)
{
    // Makes the engine hold the red thumbnail first. Without that the last check could not tell a
    // forgotten thumbnail from one that was never made.
    ASSERT_FALSE(pictures()->userThumbnail(1).isEmpty());
    m_storage->userPictureDao()->deleteUserPictureByUserId(1);
    m_storage->userDao()->deleteUserByUserId(1);

    LogCapture log;
    // Both ways of saving are refused, with one log line each.
    pictures()->saveUserPicture(UserPicture(1, "x", UserPictureProperties(), 1, 1));
    pictures()->setUserPicture(1, "x", UserPictureProperties());
    expectRefused(log, (QStringList { "User not found by userId=1.", "User not found by userId=1." }));
    EXPECT_TRUE(pictures()->userPictureByUserId(1).isNull());

    addUser(1);
    replaceStoredPicture(1, imageFile(10, 10, Qt::blue));
    // Blue shows that the refused saves dropped the red thumbnail. The new row went in through the
    // DAO, which by itself would have left the red one in place.
    EXPECT_GT(QImage::fromData(pictures()->userThumbnail(1)).pixelColor(5, 5).blue(), 200);
}

TEST_F(UserPictureEngineTest, DeletingIsAnnouncedAlsoWithoutAPicture)
{
    ASSERT_FALSE(pictures()->userThumbnail(1).isEmpty());
    pictures()->deleteUserPicture(1);
    // User 2 never had a picture, yet the deletion is announced just as for user 1.
    pictures()->deleteUserPicture(2);
    EXPECT_EQ(digests(),
        (QStringList { "UserPictureDeletedEngineEvent[m_userId=1]", "UserPictureDeletedEngineEvent[m_userId=2]" }));
    EXPECT_TRUE(pictures()->userThumbnail(1).isEmpty());
    // -1 is the answer for a user without a picture row.
    EXPECT_EQ(pictures()->userPictureLastModifiedByUserId(1), -1);
    EXPECT_EQ(pictures()->userPictureCount(), 0);
}

TEST_F(UserPictureEngineTest, ChecksumAndTimesComeFromTheTable)
{
    EXPECT_EQ(pictures()->userPictureLastModifiedByUserId(1), 200);
    // User 2 has no picture, so naming it as well must leave the checksum equal to that of user 1
    // alone.
    EXPECT_EQ(pictures()->userPicturesChecksumByUserIds({ 1, 2 }),
        m_storage->userPictureDao()->selectUserPicturesChecksumByUserIds({ 1 }));
    EXPECT_EQ(pictures()->userPicturesChecksumByUserIds({ 1 }).size(), 20);
}

// What a thumbnail asked for later brings: nothing until it is called.
struct LaterThumbnail {
    // An empty optional means the callback has not run; an empty array inside it means it ran and
    // there is no thumbnail. The tests depend on telling these apart.
    std::optional<QByteArray> bytes;
    // The callback holds this object's address, so the object must neither move nor be destroyed
    // before the callback has run.
    std::function<void(const QByteArray&)> done()
    {
        return [this](const QByteArray& thumbnail) { bytes = thumbnail; };
    }
};

QColor centreOf(const std::optional<QByteArray>& thumbnail)
{
    // Without a decodable thumbnail the image is null and the colour invalid, with all parts 0, so
    // a check for a bright colour fails instead of crashing.
    return QImage::fromData(thumbnail.value_or(QByteArray())).pixelColor(32, 32);
}

TEST_F(UserPictureEngineTest, ThumbnailsAskedForLaterAreMadeOffTheCallersTurnAndKept)
{
    QObject context;
    LaterThumbnail first;
    LaterThumbnail second;
    pictures()->userThumbnailLater(1, &context, first.done());
    // A second request for the same user while the first is still open. Both callbacks have to be
    // answered, and with the same bytes.
    pictures()->userThumbnailLater(1, &context, second.done());
    EXPECT_FALSE(first.bytes.has_value());
    ASSERT_TRUE(runUntil([&] { return first.bytes && second.bytes; }));
    EXPECT_EQ(*first.bytes, *second.bytes);
    EXPECT_EQ(QImage::fromData(*first.bytes).size(), QSize(64, 64));

    // Kept: answered at once; a missing user at once with nothing.
    LaterThumbnail kept;
    pictures()->userThumbnailLater(1, &context, kept.done());
    EXPECT_EQ(kept.bytes, first.bytes);
    LaterThumbnail missing;
    pictures()->userThumbnailLater(9, &context, missing.done());
    // Compares with an optional that holds an empty array, so a callback that was not called would
    // fail here.
    EXPECT_EQ(missing.bytes, QByteArray());
}

TEST_F(UserPictureEngineTest, AThumbnailIsGivenOnlyToAContextThatIsStillThere)
{
    auto gone = std::make_unique<QObject>();
    QObject staying;
    bool called = false;
    LaterThumbnail later;
    pictures()->userThumbnailLater(1, gone.get(), [&called](const QByteArray&) { called = true; });
    // The same thumbnail for a living context gives the test something to wait for. Once this
    // callback has run, the other one not having been called means something.
    pictures()->userThumbnailLater(1, &staying, later.done());
    // Destroyed before the event loop has had a chance to deliver the thumbnail.
    gone.reset();
    ASSERT_TRUE(runUntil([&] { return later.bytes.has_value(); }));
    EXPECT_FALSE(called);
}

TEST_F(UserPictureEngineTest, APictureChangedWhileItsThumbnailIsMadeIsReadAgainForLaterRequests)
{
    QObject context;
    // User 1's thumbnail is under way when its picture changes: who asked before gets the old
    // one, which is not kept.
    LaterThumbnail before;
    pictures()->userThumbnailLater(1, &context, before.done());
    pictures()->setUserPicture(1, picture_bombs::filledImageFile(10, 10, Qt::blue, "PNG"), UserPictureProperties());
    LaterThumbnail after;
    // Must not be served by the work already under way, which began with the red picture.
    pictures()->userThumbnailLater(1, &context, after.done());
    // Both workers are busy, so user 3's waits for its turn, and reads the picture it finds then.
    pictures()->setUserPicture(3, picture_bombs::filledImageFile(10, 10, Qt::red, "PNG"), UserPictureProperties());
    LaterThumbnail queued;
    pictures()->userThumbnailLater(3, &context, queued.done());
    pictures()->setUserPicture(3, picture_bombs::filledImageFile(10, 10, Qt::green, "PNG"), UserPictureProperties());

    ASSERT_TRUE(runUntil([&] { return before.bytes && after.bytes && queued.bytes; }));
    EXPECT_GT(centreOf(before.bytes).red(), 200);
    EXPECT_GT(centreOf(after.bytes).blue(), 200);
    EXPECT_GT(centreOf(queued.bytes).green(), 200);
    // What is kept in the end is the thumbnail of the new picture, whatever order the two pieces
    // of work finish in.
    EXPECT_EQ(pictures()->userThumbnail(1), *after.bytes);
}

TEST_F(UserPictureEngineTest, StoredPicturesPastTheBoundsOrInOtherFormatsHaveNoThumbnail)
{
    const QList<QByteArray> stored = { picture_bombs::progressiveJpegWithScans(2048, 2000),
        picture_bombs::mngWithHugePng(), picture_bombs::pngClaiming(5792, 5792), picture_bombs::icnsWithEntries(1000) };
    QObject context;
    // Sized in full before the loop, because each callback keeps the address of its element; a
    // list growing meanwhile could move them.
    QList<LaterThumbnail> thumbnails(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const qint64 userId = 10 + i;
        addUser(userId);
        // Stored directly, so it is the making of the thumbnail that has to turn these files down.
        replaceStoredPicture(userId, stored.at(i));
        pictures()->userThumbnailLater(userId, &context, thumbnails[i].done());
    }
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(thumbnails.cbegin(), thumbnails.cend(), [](const LaterThumbnail& t) { return t.bytes; });
    }));
    for (const LaterThumbnail& thumbnail : thumbnails) {
        EXPECT_EQ(thumbnail.bytes, QByteArray());
    }
}

} // namespace
