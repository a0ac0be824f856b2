// User pictures set, removed and read back conditionally, thumbnails and the picture checksums,
// and the picture events the user's roommates receive.
#include "HandlerInboxFixture.h"
#include "PictureBombs.h"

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
#include "UserValueBounds.h"

#include <QBuffer>
#include <QImage>

namespace user_picture_handlers_test {

using namespace client_server_protocol;
using namespace handler_test;

// Sends picture requests as named users and checks both the answers and what the picture engine
// holds afterwards. A test either changes a picture by the request, through sendPicture, or puts
// it straight into the engine when only reading is under test. Inbox::takeReceived removes the
// events it returns, so a second take shows just what came since the first. The parameterized
// suites run one body over a table of cases, and the helpers build images of exact sizes for the
// limits.
constexpr qint64 kRoom = 10;

// Encodes a small red image in memory. Tests compare the result of one call with that of another,
// so the same image must encode to the same bytes each time.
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
    // The arguments are appended in the order the request reads them: user id, image bytes,
    // serialized properties. Empty image bytes ask for the picture's removal.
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
        // Carol is left out so that she can stand for a user who must hear nothing and whose
        // picture counts for no roommate.
        addRoom(kRoom, { kAlice, kBob });
        endTurn();
    }

    UserPictureEngine* pictures() const { return m_engine->userPictureEngine(); }

    // userId is whose picture is set and requester is who sends the request; the two are passed
    // separately although the tests here use Alice for both.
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
    // -1 is the modification time the engine gives for a user without a picture, so this shows the
    // removal reached the store.
    EXPECT_EQ(pictures()->userPictureLastModifiedByUserId(kAlice), -1);
    events = Inbox::takeReceived<UserPictureChangedEvent>(bobClient);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events.first().userPicture().imageData().isEmpty());
    // Checked once at the end, which covers both the change and the removal.
    EXPECT_TRUE(Inbox::takeReceived<UserPictureChangedEvent>(carolClient).isEmpty());
}

TEST_F(UserPictureHandlersTest, ThePictureOfAMissingUserIsRefusedAndNothingIsStored)
{
    // Sent past the gate so that the handler's own check for the user is what refuses the request.
    const auto answer = sendPastTheGate(setPicture(kMissing, pngImage()), kAdmin);
    ASSERT_NE(answer, nullptr);
    expectError(
        static_cast<const SetUserPictureResponse&>(*answer).error(), QStringLiteral("User not found by userId=42."));
    // The count covers the whole store, so a picture kept under any id would show.
    EXPECT_EQ(pictures()->userPictureCount(), 0);
}

// One row of the table: whether Alice has a picture, the time the client claims for its copy and
// the status expected.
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
    // Without a stored picture the client still claims the time 5000, and the answer must be
    // StatusNotFound all the same.
    qint64 stored = 5000;
    if (c.hasPicture) {
        pictures()->saveUserPicture(UserPicture(kAlice, pngImage(), UserPictureProperties(), 1000, 5000));
        // Read back from the engine, so that the offset counts from the time really stored.
        stored = pictures()->userPictureLastModifiedByUserId(kAlice);
    }
    // this-> is needed because the local variable answer already hides the fixture's method of
    // that name in its own initializer.
    const auto answer
        = this->answer<UserPictureResponse>(UserPictureRequest(kRequestId, kAlice, stored + c.clientTimeOffset), kBob);
    EXPECT_EQ(answer.status(), c.status);
    EXPECT_EQ(answer.userId(), kAlice);
    // Only CreatedOrUpdated carries a picture; the other two statuses come with a null one.
    EXPECT_EQ(answer.userPicture().isNull(), c.status != UserPictureResponse::CreatedOrUpdated);
    if (c.status == UserPictureResponse::CreatedOrUpdated) {
        EXPECT_EQ(answer.userPicture().imageData(), pngImage());
        EXPECT_EQ(answer.userPicture().lastModifiedUtcMillis(), stored);
    }
}

// With 5000 stored, Older asks with 4999 and Newer with 5001. Both get the picture: the times are
// compared for equality, so a client whose time is ahead is corrected too.
INSTANTIATE_TEST_SUITE_P(Cases, UserPictureRequestTest,
    ::testing::Values(PictureCase { "None", false, 0, UserPictureResponse::StatusNotFound },
        PictureCase { "Current", true, 0, UserPictureResponse::StatusNotModified },
        PictureCase { "Older", true, -1, UserPictureResponse::CreatedOrUpdated },
        PictureCase { "Newer", true, 1, UserPictureResponse::CreatedOrUpdated }),
    [](const ::testing::TestParamInfo<PictureCase>& param) { return std::string(param.param.name); });

TEST_F(UserPictureHandlersTest, EveryAskedIdGetsAThumbnailOrEmptyBytes)
{
    pictures()->setUserPicture(kAlice, pngImage(), UserPictureProperties());
    // The engine stores these bytes without judging them; that they are no image shows only when
    // the thumbnail is made.
    pictures()->setUserPicture(kBob, QByteArray("not an image"), UserPictureProperties());
    const auto answer = this->answer<UserThumbnailsResponse>(
        UserThumbnailsRequest(kRequestId, FlatSet<qint64>({ kMissing, kBob, kAlice, kCarol })), kCarol);
    const QMap<qint64, QByteArray>& thumbnails = answer.userThumbnails();
    // QMap keeps its keys in ascending order, so the order in which the ids were asked for does
    // not matter here.
    EXPECT_EQ(thumbnails.keys(), (QList<qint64> { kAlice, kBob, kCarol, kMissing }));
    const QImage thumbnail = QImage::fromData(thumbnails.value(kAlice), "JPEG");
    // The source is 20 x 10, so a thumbnail is square and may be larger than its picture.
    EXPECT_EQ(thumbnail.size(), QSize(64, 64));
    // Three different reasons give the same empty bytes: a picture that cannot be decoded, a user
    // without a picture and a user who does not exist.
    EXPECT_TRUE(thumbnails.value(kBob).isEmpty());
    EXPECT_TRUE(thumbnails.value(kCarol).isEmpty());
    EXPECT_TRUE(thumbnails.value(kMissing).isEmpty());
}

TEST_F(UserPictureHandlersTest, TheChecksumsCoverEverybodyAndTheRequestersRoommates)
{
    pictures()->setUserPicture(kBob, pngImage(), UserPictureProperties());
    // Carol shares no room with Alice, so her picture belongs in the first checksum alone.
    pictures()->setUserPicture(kCarol, pngImage(), UserPictureProperties());
    const auto answer = this->answer<UserPicturesChecksumResponse>(UserPicturesChecksumRequest(kRequestId), kAlice);
    EXPECT_EQ(
        answer.allUserPicturesChecksum(), pictures()->userPicturesChecksumByUserIds({ kAdmin, kAlice, kBob, kCarol }));
    // The requester counts among her own roommates: the set is Alice and Bob, not just Bob.
    EXPECT_EQ(answer.byMutualRoomsUserPicturesChecksum(), pictures()->userPicturesChecksumByUserIds({ kAlice, kBob }));
    EXPECT_NE(answer.allUserPicturesChecksum(), answer.byMutualRoomsUserPicturesChecksum());
}

struct RefusedPicture {
    const char* name;
    // A function and not the bytes themselves, so that a large picture is built when its case runs
    // and not when the table is registered.
    QByteArray (*bytes)();
    const char* error;
};

// A PNG of exactly that many bytes: a text chunk fills it up.
QByteArray pngOfBytes(qsizetype size)
{
    const QByteArray png = picture_bombs::filledImageFile(20, 10, Qt::red, "PNG");
    // A PNG chunk adds 12 bytes around its data: 4 for the length, 4 for the type and 4 for the
    // CRC. The size asked for must exceed the plain PNG by at least 14, as the data starts with 2
    // fixed bytes.
    const qsizetype fill = size - png.size() - 12;
    // The new chunk goes in after the first 33 bytes, the 8 of the signature and the 25 of the
    // IHDR chunk, which must stay first. QByteArray("c", 2) takes in the terminating zero, which
    // ends the keyword of a tEXt chunk.
    return png.left(33) + picture_bombs::pngChunk("tEXt", QByteArray("c", 2) + QByteArray(fill - 2, ' ')) + png.mid(33);
}

class RefusedPictureTest : public UserPictureHandlersTest, public ::testing::WithParamInterface<RefusedPicture> { };

// Refused with the request's usual error; the stored picture stays and nobody hears of it.
TEST_P(RefusedPictureTest, IsRefusedAtInputAndNothingChanges)
{
    const QByteArray before = pngImage();
    pictures()->setUserPicture(kAlice, before, UserPictureProperties());
    // Drops any event from storing the first picture, which would otherwise be counted against the
    // refused request below.
    Inbox::takeReceived<UserPictureChangedEvent>(clientOf(kBob));
    expectError(sendPicture(kAlice, GetParam().bytes(), kAlice).error(), QString::fromUtf8(GetParam().error));
    EXPECT_EQ(pictures()->userPictureByUserId(kAlice).imageData(), before);
    EXPECT_TRUE(Inbox::takeReceived<UserPictureChangedEvent>(clientOf(kBob)).isEmpty());
}

// The size case is one byte past 2 * 1024 * 1024 = 2097152. The pixel case claims 5792 * 5792 =
// 33547264 pixels where 4096 * 4096 = 16777216 are allowed. BrokenHeader gets another error than
// Mng and Icns: its format is recognized and the reading fails after that.
INSTANTIATE_TEST_SUITE_P(Pictures, RefusedPictureTest,
    ::testing::Values(
        RefusedPicture { "PastTheSizeBound", [] { return pngOfBytes(user_value_bounds::kMaxUserPictureBytes + 1); },
            "The picture is 2097153 bytes; at most 2097152 are accepted." },
        RefusedPicture { "PastThePixelBound", [] { return picture_bombs::pngClaiming(5792, 5792); },
            "The picture is 5792 x 5792 pixels; at most 4096 x 4096 are accepted." },
        RefusedPicture { "ScanBomb", [] { return picture_bombs::progressiveJpegWithScans(4096, 2000); },
            "The picture has more than 32 JPEG scans; at most 32 are accepted." },
        RefusedPicture { "Mng", [] { return picture_bombs::mngWithHugePng(); },
            "The picture is in none of the formats accepted: JPEG, PNG, BMP, PBM, PGM, PPM, XBM, XPM." },
        RefusedPicture { "Icns", [] { return picture_bombs::icnsWithEntries(125000); },
            "The picture is in none of the formats accepted: JPEG, PNG, BMP, PBM, PGM, PPM, XBM, XPM." },
        RefusedPicture {
            "BrokenHeader", [] { return QByteArray("\xFF\xD8\xFF\xD9", 4); }, "The picture's header cannot be read." }),
    [](const ::testing::TestParamInfo<RefusedPicture>& param) { return std::string(param.param.name); });

TEST_F(UserPictureHandlersTest, APictureOfTheSizeBoundIsTaken)
{
    const QByteArray largest = pngOfBytes(user_value_bounds::kMaxUserPictureBytes);
    // Makes sure the helper hit the bound exactly; a smaller file would be accepted without
    // proving anything about the limit.
    ASSERT_EQ(largest.size(), user_value_bounds::kMaxUserPictureBytes);
    expectError(sendPicture(kAlice, largest, kAlice).error(), {});
    EXPECT_EQ(pictures()->userPictureByUserId(kAlice).imageData(), largest);
}

// Pictures stored by other ways than this request (the directory's) are judged when their
// thumbnail is made.
TEST_F(UserPictureHandlersTest, StoredPicturesPastTheBoundsHaveNoThumbnail)
{
    // saveUserPicture puts the picture into the engine directly, so the checks of the set request
    // do not run.
    pictures()->saveUserPicture(
        UserPicture(kAlice, picture_bombs::progressiveJpegWithScans(2048, 60000), UserPictureProperties(), 1, 1));
    pictures()->saveUserPicture(UserPicture(kBob, picture_bombs::mngWithHugePng(), UserPictureProperties(), 1, 1));
    pictures()->saveUserPicture(
        UserPicture(kCarol, picture_bombs::pngClaiming(5792, 5792), UserPictureProperties(), 1, 1));
    const auto answer = this->answer<UserThumbnailsResponse>(
        UserThumbnailsRequest(kRequestId, FlatSet<qint64>({ kAlice, kBob, kCarol })), kBob);
    // The whole map is compared: each id asked for keeps its entry, with empty bytes, and is not
    // left out.
    EXPECT_EQ(answer.userThumbnails(),
        (QMap<qint64, QByteArray> { { kAlice, QByteArray() }, { kBob, QByteArray() }, { kCarol, QByteArray() } }));
}

} // namespace user_picture_handlers_test
