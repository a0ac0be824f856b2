#include "UserPictureEngine.h"

#include "EngineDataFixture.h"
#include "LogCapture.h"
#include "UserPicture.h"
#include "UserPictureDao.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QImageReader>

namespace {

// An image file of that size and colour in the format.
QByteArray imageFile(int width, int height, Qt::GlobalColor color, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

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
        m_storage->userPictureDao()->insertOrReplaceUserPicture(
            UserPicture(1, imageFile(200, 100, Qt::red), UserPictureProperties(), 100, 200));
        endTurn();
    }

    UserPictureEngine* pictures() const { return m_engine->userPictureEngine(); }

    // The picture row changed behind the engine's back.
    void replaceStoredPicture(qint64 userId, const QByteArray& imageData)
    {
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
    const QColor corner = image.pixelColor(63, 63);
    EXPECT_GT(corner.red(), 200);
    EXPECT_LT(corner.green(), 60);
}

TEST_F(UserPictureEngineTest, AThumbnailIsKeptUntilTheEngineChangesThePicture)
{
    const QByteArray red = pictures()->userThumbnail(1);
    replaceStoredPicture(1, imageFile(64, 64, Qt::blue));
    EXPECT_EQ(pictures()->userThumbnail(1), red);

    pictures()->setUserPicture(1, imageFile(30, 30, Qt::green), UserPictureProperties());
    const QImage green = QImage::fromData(pictures()->userThumbnail(1));
    EXPECT_GT(green.pixelColor(10, 10).green(), 200);
    EXPECT_EQ(green.size(), QSize(64, 64));
}

TEST_F(UserPictureEngineTest, NoUsablePictureGivesAnEmptyThumbnailThatIsRemembered)
{
    EXPECT_TRUE(pictures()->userThumbnail(2).isEmpty());
    replaceStoredPicture(2, imageFile(10, 10, Qt::red));
    EXPECT_TRUE(pictures()->userThumbnail(2).isEmpty());

    pictures()->setUserPicture(3, "not an image", UserPictureProperties());
    EXPECT_TRUE(pictures()->userThumbnail(3).isEmpty());
    pictures()->setUserPicture(3, imageFile(10, 10, Qt::red), UserPictureProperties());
    EXPECT_FALSE(pictures()->userThumbnail(3).isEmpty());
}

TEST_F(UserPictureEngineTest, AMissingUserGetsAnEmptyThumbnailThatIsNotRemembered)
{
    EXPECT_TRUE(pictures()->userThumbnail(9).isEmpty());
    addUser(9);
    replaceStoredPicture(9, imageFile(10, 10, Qt::red));
    EXPECT_FALSE(pictures()->userThumbnail(9).isEmpty());
}

TEST_F(UserPictureEngineTest, SettingAPictureKeepsItsCreationTime)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    pictures()->setUserPicture(1, "new", UserPictureProperties());
    pictures()->setUserPicture(2, QByteArray(), UserPictureProperties());
    const UserPicture replaced = pictures()->userPictureByUserId(1);
    EXPECT_EQ(replaced.imageData(), QByteArray("new"));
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
    ASSERT_FALSE(pictures()->userThumbnail(1).isEmpty());
    m_storage->userPictureDao()->deleteUserPictureByUserId(1);
    m_storage->userDao()->deleteUserByUserId(1);

    LogCapture log;
    pictures()->saveUserPicture(UserPicture(1, "x", UserPictureProperties(), 1, 1));
    pictures()->setUserPicture(1, "x", UserPictureProperties());
    expectRefused(log, (QStringList { "User not found by userId=1.", "User not found by userId=1." }));
    EXPECT_TRUE(pictures()->userPictureByUserId(1).isNull());

    addUser(1);
    replaceStoredPicture(1, imageFile(10, 10, Qt::blue));
    EXPECT_GT(QImage::fromData(pictures()->userThumbnail(1)).pixelColor(5, 5).blue(), 200);
}

TEST_F(UserPictureEngineTest, DeletingIsAnnouncedAlsoWithoutAPicture)
{
    ASSERT_FALSE(pictures()->userThumbnail(1).isEmpty());
    pictures()->deleteUserPicture(1);
    pictures()->deleteUserPicture(2);
    EXPECT_EQ(digests(),
        (QStringList { "UserPictureDeletedEngineEvent[m_userId=1]", "UserPictureDeletedEngineEvent[m_userId=2]" }));
    EXPECT_TRUE(pictures()->userThumbnail(1).isEmpty());
    EXPECT_EQ(pictures()->userPictureLastModifiedByUserId(1), -1);
    EXPECT_EQ(pictures()->userPictureCount(), 0);
}

TEST_F(UserPictureEngineTest, ChecksumAndTimesComeFromTheTable)
{
    EXPECT_EQ(pictures()->userPictureLastModifiedByUserId(1), 200);
    EXPECT_EQ(pictures()->userPicturesChecksumByUserIds({ 1, 2 }),
        m_storage->userPictureDao()->selectUserPicturesChecksumByUserIds({ 1 }));
    EXPECT_EQ(pictures()->userPicturesChecksumByUserIds({ 1 }).size(), 20);
}

} // namespace
