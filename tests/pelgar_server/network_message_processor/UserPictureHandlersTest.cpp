// User pictures set, removed and read back conditionally, thumbnails and the picture checksums,
// and the picture events the user's roommates receive.
#include "HandlerInboxFixture.h"

#include "SetUserPictureRequest.h"
#include "UserPicture.h"
#include "UserPictureChangedEvent.h"
#include "UserPictureEngine.h"
#include "UserPictureProperties.h"
#include "UserPictureRequest.h"
#include "UserPictureResponse.h"
#include "UserPicturesChecksumRequest.h"
#include "UserPicturesChecksumResponse.h"
#include "UserThumbnailsRequest.h"
#include "UserThumbnailsResponse.h"

#include <QBuffer>
#include <QImage>

namespace user_picture_handlers_test {

using namespace client_server_protocol;
using namespace handler_test;

constexpr qint64 kRoom = 10;

QByteArray pngImage()
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

SetUserPictureRequest setPicture(qint64 userId, const QByteArray& data)
{
    return readRequest<SetUserPictureRequest>([&](ArgList& args) {
        args.appendInt64(userId);
        args.appendByteArray(data);
        args.appendByteArray(UserPictureProperties().toByteArray());
    });
}

// Alice and Bob share room 10; Carol is in no room.
class UserPictureHandlersTest : public handler_test::HandlerInboxTest {
protected:
    void SetUp() override
    {
        HandlerInboxTest::SetUp();
        addPeople();
        addRoom(kRoom, { kAlice, kBob });
        endTurn();
    }

    UserPictureEngine* pictures() const { return m_engine->userPictureEngine(); }

    const SetUserPictureResponse sendPicture(qint64 userId, const QByteArray& data, qint64 requester)
    {
        return answer<SetUserPictureResponse>(setPicture(userId, data), requester);
    }
};

TEST_F(UserPictureHandlersTest, APictureIsStoredAsSentAndTheRoommatesHearOfItsChangeAndRemoval)
{
    Client& bobClient = clientOf(kBob);
    Client& carolClient = clientOf(kCarol);
    const QByteArray image = pngImage();
    expectError(sendPicture(kAlice, image, kAlice).error(), {});
    EXPECT_EQ(pictures()->userPictureByUserId(kAlice).imageData(), image);
    QList<UserPictureChangedEvent> events = Inbox::takeReceived<UserPictureChangedEvent>(bobClient);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().userPicture().imageData(), image);

    expectError(sendPicture(kAlice, QByteArray(), kAlice).error(), {});
    EXPECT_EQ(pictures()->userPictureLastModifiedByUserId(kAlice), -1);
    events = Inbox::takeReceived<UserPictureChangedEvent>(bobClient);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events.first().userPicture().imageData().isEmpty());
    EXPECT_TRUE(Inbox::takeReceived<UserPictureChangedEvent>(carolClient).isEmpty());
}

TEST_F(UserPictureHandlersTest, ThePictureOfAMissingUserIsRefusedAndNothingIsStored)
{
    const auto answer = sendPastTheGate(setPicture(kMissing, pngImage()), kAdmin);
    ASSERT_NE(answer, nullptr);
    expectError(
        static_cast<const SetUserPictureResponse&>(*answer).error(), QStringLiteral("User not found by userId=42."));
    EXPECT_EQ(pictures()->userPictureCount(), 0);
}

struct PictureCase {
    const char* name;
    bool hasPicture;
    // The client's time against the stored one.
    qint64 clientTimeOffset;
    UserPictureResponse::Status status;
};

class UserPictureRequestTest : public UserPictureHandlersTest, public ::testing::WithParamInterface<PictureCase> { };

TEST_P(UserPictureRequestTest, SendsThePictureOnlyWhenTheClientsTimeDiffers)
{
    const PictureCase& c = GetParam();
    qint64 stored = 5000;
    if (c.hasPicture) {
        pictures()->saveUserPicture(UserPicture(kAlice, pngImage(), UserPictureProperties(), 1000, 5000));
        stored = pictures()->userPictureLastModifiedByUserId(kAlice);
    }
    const auto answer
        = this->answer<UserPictureResponse>(UserPictureRequest(kRequestId, kAlice, stored + c.clientTimeOffset), kBob);
    EXPECT_EQ(answer.status(), c.status);
    EXPECT_EQ(answer.userId(), kAlice);
    EXPECT_EQ(answer.userPicture().isNull(), c.status != UserPictureResponse::CreatedOrUpdated);
    if (c.status == UserPictureResponse::CreatedOrUpdated) {
        EXPECT_EQ(answer.userPicture().imageData(), pngImage());
        EXPECT_EQ(answer.userPicture().lastModifiedUtcMillis(), stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UserPictureRequestTest,
    ::testing::Values(PictureCase { "None", false, 0, UserPictureResponse::StatusNotFound },
        PictureCase { "Current", true, 0, UserPictureResponse::StatusNotModified },
        PictureCase { "Older", true, -1, UserPictureResponse::CreatedOrUpdated },
        PictureCase { "Newer", true, 1, UserPictureResponse::CreatedOrUpdated }),
    [](const ::testing::TestParamInfo<PictureCase>& param) { return std::string(param.param.name); });

TEST_F(UserPictureHandlersTest, EveryAskedIdGetsAThumbnailOrEmptyBytes)
{
    pictures()->setUserPicture(kAlice, pngImage(), UserPictureProperties());
    pictures()->setUserPicture(kBob, QByteArray("not an image"), UserPictureProperties());
    const auto answer = this->answer<UserThumbnailsResponse>(
        UserThumbnailsRequest(kRequestId, FlatSet<qint64>({ kMissing, kBob, kAlice, kCarol })), kCarol);
    const QMap<qint64, QByteArray>& thumbnails = answer.userThumbnails();
    EXPECT_EQ(thumbnails.keys(), (QList<qint64> { kAlice, kBob, kCarol, kMissing }));
    const QImage thumbnail = QImage::fromData(thumbnails.value(kAlice), "JPEG");
    EXPECT_EQ(thumbnail.size(), QSize(64, 64));
    EXPECT_TRUE(thumbnails.value(kBob).isEmpty());
    EXPECT_TRUE(thumbnails.value(kCarol).isEmpty());
    EXPECT_TRUE(thumbnails.value(kMissing).isEmpty());
}

TEST_F(UserPictureHandlersTest, TheChecksumsCoverEverybodyAndTheRequestersRoommates)
{
    pictures()->setUserPicture(kBob, pngImage(), UserPictureProperties());
    pictures()->setUserPicture(kCarol, pngImage(), UserPictureProperties());
    const auto answer = this->answer<UserPicturesChecksumResponse>(UserPicturesChecksumRequest(kRequestId), kAlice);
    EXPECT_EQ(
        answer.allUserPicturesChecksum(), pictures()->userPicturesChecksumByUserIds({ kAdmin, kAlice, kBob, kCarol }));
    EXPECT_EQ(answer.byMutualRoomsUserPicturesChecksum(), pictures()->userPicturesChecksumByUserIds({ kAlice, kBob }));
    EXPECT_NE(answer.allUserPicturesChecksum(), answer.byMutualRoomsUserPicturesChecksum());
}

} // namespace user_picture_handlers_test
