/*
 * Checks the messages for finding users and for fetching, setting and announcing their pictures,
 * in both directions between bytes and objects. Case rows feed raw items to the reader and compare
 * the text, the log and the bytes written back; Built rows begin with a constructed message. Three
 * separate tests cover what a table row does not show: the flag for an undefined picture status,
 * the status names, and that image bytes stay out of printed text.
 */
#include "SearchUserRequest.h"
#include "SearchUserResponse.h"
#include "SetUserPictureRequest.h"
#include "UserPictureChangedEvent.h"
#include "UserPictureResponse.h"
#include "UserPicturesChecksumResponse.h"
#include "UserThumbnailsResponse.h"
#include "UsersByUserIdsResponse.h"

#include "MessageTesting.h"

namespace user_search_and_picture_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

const ResponseError kTooLarge(ResponseErrorCode::ClientError, QStringLiteral("Picture too large."));
// Includes the m_error= label because it is passed to response() in place of the default
// noError().
const QString kTooLargeText
    = QStringLiteral("m_error=ResponseError[m_errorCode.name()=ClientError, m_errorText=Picture too large.]");

// Items of one user, equal to what user() with the same id must write. The int8 0 matches
// UserStatus::Active. The caller adds the ByteArray frame.
QByteArray userItems(qint64 id)
{
    return int64(id) + string(QStringLiteral("kim")) + string(QString()) + int8(0) + boolean(false)
        + byteArray(UserProperties().toByteArray()) + int64(1000) + int64(2000);
}
// Users differ only by id, so the ids 8 and 2 are enough to show whether a message keeps the given
// order or sorts.
User user(qint64 id)
{
    return User(id, QStringLiteral("kim"), QString(), UserStatus::Active, false, UserProperties(), 1000, 2000);
}

// Unframed items of kPicture, 41 bytes in all: 9 for the id, 9 for "JFIF", 5 for the empty
// properties and 9 for each time. The unreadable picture row chops 18 bytes, which removes exactly
// the two times. The remaining 23 bytes hold items 0 to 2, hence the complaint about index 3.
const QByteArray kPictureItems = int64(3) + byteArray("JFIF") + byteArray({}) + int64(1000) + int64(2000);
const UserPicture kPicture(3, "JFIF", UserPictureProperties(), 1000, 2000);

// Every text made here has request id 5, so the rows must send 5 as well. The rest argument brings
// its own leading comma, or is empty when the message has no further fields.
QString response(const char* className, const QString& rest, const QString& error = noError())
{
    // Passing the three strings to one arg() call replaces all markers in a single pass, so a
    // percent sign inside the error or the rest is not taken for a marker.
    return QStringLiteral("%1[m_requestId=5, %2%3]").arg(QLatin1String(className), error, rest);
}
// The status is given as its expected name, not as the enum value, so the rows also check the
// mapping from number to name. The user id is fixed at 3.
QString pictureText(const char* status, const QString& picture)
{
    return response("UserPictureResponse",
        QStringLiteral(", displayName(m_status)=%1, m_userId=3, m_userPicture=%2").arg(QLatin1String(status), picture));
}
// The printed properties are those of a default UserPictureProperties even in the row that sends
// odd property bytes, which shows that the sent bytes have no effect.
QString setPictureText(qint64 imageSize)
{
    // The calls are chained because the size is a number: the first arg() fills %1, the second
    // fills %2.
    return QStringLiteral("SetUserPictureRequest[m_userId=3, m_userPictureData.size()=%1, "
                          "m_userPictureProperties=%2]")
        .arg(imageSize)
        .arg(UserPictureProperties().toString());
}

} // namespace

// Each parameter type needs its own fixture: Case for reading, Built for constructing.
class UserSearchAndPictureMessageTest : public testing::TestWithParam<Case> { };
class BuiltUserSearchAndPictureMessageTest : public testing::TestWithParam<Built> { };

TEST_P(UserSearchAndPictureMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// Found users keep the order 8, 2, while users by id come back as 2, 8. Status 5 is logged but
// still read, and is written back as 1. A single checksum is accepted and gains an empty second
// one. For thumbnails, the later entry of user 9 wins and the pairs are written by ascending id;
// count -1 reads as none and is written as 0, but a count larger than the pairs present is
// refused, be it 2 with one pair or 2147483647 with none.
INSTANTIATE_TEST_SUITE_P(UserSearchAndPictureMessages, UserSearchAndPictureMessageTest,
    testing::Values(
        // Search.
        Case { "search", Type::SearchUserRequest, int32(5) + string(QStringLiteral("kim")),
            QStringLiteral("SearchUserRequest[m_searchPhrase=kim]") },
        Case { "search without its phrase", Type::SearchUserRequest, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        Case { "users found, in the search's order", Type::SearchUserResponse,
            int32(5) + byteArray(byteArray(userItems(8)) + byteArray(userItems(2))),
            response("SearchUserResponse", ", m_foundUsers.size()=2") },
        Case { "users found that do not read", Type::SearchUserResponse, int32(5) + byteArray(byteArray(int64(8))), {},
            { "\"Cannot read QString by index 1\"",
                "Wrong args: \"ArgList[Int32:5, ByteArray(14)[24, 9, 0 .. 0, 0, 0]]\"" } },
        // By id: the set orders the users.
        Case { "users by id", Type::UsersByUserIdsResponse,
            int32(5) + byteArray(byteArray(userItems(8)) + byteArray(userItems(2))),
            response("UsersByUserIdsResponse", ", m_users=UserSet[2, 8]"), {},
            int32(5) + byteArray(byteArray(userItems(2)) + byteArray(userItems(8))) },
        Case { "users by id, none", Type::UsersByUserIdsResponse, int32(5) + byteArray({}),
            response("UsersByUserIdsResponse", ", m_users=UserSet[]"), {}, int32(5) + byteArray({}) },
        // Setting a picture: the properties item must be there, its bytes are not read.
        Case { "picture set", Type::SetUserPictureRequest,
            int32(5) + int64(3) + byteArray(QByteArray(4000, 'j')) + byteArray({}), setPictureText(4000) },
        Case { "picture set with odd properties", Type::SetUserPictureRequest,
            int32(5) + int64(3) + byteArray("JFIF") + byteArray("\xff\x01"), setPictureText(4), {},
            int32(5) + int64(3) + byteArray("JFIF") + byteArray({}) },
        Case { "picture set without properties", Type::SetUserPictureRequest, int32(5) + int64(3) + byteArray("JFIF"),
            {}, { "Wrong args: \"ArgList[Int32:5, Int64:3, ByteArray(4)[74, 70, 73, 70]]\"" } },
        Case { "picture set refused", Type::SetUserPictureResponse, int32(5) + errorItem(kTooLarge),
            response("SetUserPictureResponse", QString(), kTooLargeText) },
        // The picture and its status.
        Case { "picture", Type::UserPictureResponse, int32(5) + int8(2) + int64(3) + byteArray(kPictureItems),
            pictureText("CreatedOrUpdated", kPicture.toString()) },
        Case { "picture not modified", Type::UserPictureResponse, int32(5) + int8(1) + int64(3) + byteArray({}),
            pictureText("StatusNotModified", QStringLiteral("UserPicture[Null]")) },
        Case { "picture of status 5", Type::UserPictureResponse, int32(5) + int8(5) + int64(3) + byteArray({}),
            pictureText("StatusNotModified", QStringLiteral("UserPicture[Null]")), { "Unexpected statusValue: 5" },
            int32(5) + int8(1) + int64(3) + byteArray({}) },
        Case { "picture that does not read", Type::UserPictureResponse,
            int32(5) + int8(2) + int64(3) + byteArray(kPictureItems.chopped(18)), {},
            { "\"Cannot read qint64 by index 3\"",
                "Wrong args: \"ArgList[Int32:5, Int8:2, Int64:3, ByteArray(23)[8, 3, 0 .. 0, 0, 0]]\"" } },
        // Checksums: the second one may be absent, but not of another type.
        Case { "checksums", Type::UserPicturesChecksumResponse, int32(5) + byteArray("\x0a\xbc") + byteArray("\xff"),
            response("UserPicturesChecksumResponse",
                ", m_byMutualRoomsUserPicturesChecksum=0abc, m_allUserPicturesChecksum=ff") },
        Case { "checksums of two items", Type::UserPicturesChecksumResponse, int32(5) + byteArray("\x0a\xbc"),
            response("UserPicturesChecksumResponse",
                ", m_byMutualRoomsUserPicturesChecksum=0abc, m_allUserPicturesChecksum="),
            {}, int32(5) + byteArray("\x0a\xbc") + byteArray({}), false },
        Case { "checksums whose second is an Int64", Type::UserPicturesChecksumResponse,
            int32(5) + byteArray("\x0a\xbc") + int64(1), {},
            { "Wrong args: \"ArgList[Int32:5, ByteArray(2)[10, -68], Int64:1]\"" } },
        // Thumbnails: a count, then that many pairs.
        Case { "thumbnails, a user twice", Type::UserThumbnailsResponse,
            int32(5) + int32(3) + int64(9) + byteArray("t9") + int64(4) + byteArray("a4") + int64(9) + byteArray("u9"),
            response("UserThumbnailsResponse", ", m_userThumbnails.count()=2"), {},
            int32(5) + int32(2) + int64(4) + byteArray("a4") + int64(9) + byteArray("u9") },
        Case { "thumbnails, none", Type::UserThumbnailsResponse, int32(5) + int32(0),
            response("UserThumbnailsResponse", ", m_userThumbnails.count()=0") },
        Case { "thumbnails of count -1", Type::UserThumbnailsResponse, int32(5) + int32(-1),
            response("UserThumbnailsResponse", ", m_userThumbnails.count()=0"), {}, int32(5) + int32(0) },
        Case { "thumbnails short of a pair", Type::UserThumbnailsResponse,
            int32(5) + int32(2) + int64(4) + byteArray("a4"), {},
            { "Wrong args: \"ArgList[Int32:5, Int32:2, Int64:4, ByteArray(2)[97, 52]]\"" } },
        Case { "thumbnails of a huge count", Type::UserThumbnailsResponse, int32(5) + int32(0x7fffffff), {},
            { "Wrong args: \"ArgList[Int32:5, Int32:2147483647]\"" } },
        // The event.
        Case { "picture changed", Type::UserPictureChangedEvent, byteArray(kPictureItems),
            "UserPictureChangedEvent[m_userPicture=" + kPicture.toString() + "]" },
        Case { "picture changed, not a picture", Type::UserPictureChangedEvent, byteArray(int64(3)), {},
            { "\"Cannot read QByteArray by index 1\"",
                "Wrong args: \"ArgList[ByteArray(9)[8, 3, 0 .. 0, 0, 0]]\"" } }));

TEST_P(BuiltUserSearchAndPictureMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// A null UserPicture is written as an empty ByteArray. A deleted picture is not null: it keeps
// user id 3 with empty image data, so the event still carries all five items. The null answer has
// status 1, StatusNotModified, and not 0. The thumbnails are given as 9, 4 and written as 4, 9,
// since a QMap iterates by ascending key.
INSTANTIATE_TEST_SUITE_P(UserSearchAndPictureMessages, BuiltUserSearchAndPictureMessageTest,
    testing::Values(Built { "users found", make<SearchUserResponse>(5, QList<User> { user(8), user(2) }),
                        int32(5) + byteArray(byteArray(userItems(8)) + byteArray(userItems(2))),
                        response("SearchUserResponse", ", m_foundUsers.size()=2") },
        Built { "users by id", make<UsersByUserIdsResponse>(5, UserSet({ user(8), user(2) })),
            int32(5) + byteArray(byteArray(userItems(2)) + byteArray(userItems(8))),
            response("UsersByUserIdsResponse", ", m_users=UserSet[2, 8]") },
        Built { "picture", make<UserPictureResponse>(5, UserPictureResponse::CreatedOrUpdated, 3, kPicture),
            int32(5) + int8(2) + int64(3) + byteArray(kPictureItems),
            pictureText("CreatedOrUpdated", kPicture.toString()) },
        Built { "no picture", make<UserPictureResponse>(5, UserPictureResponse::StatusNotFound, 3, UserPicture()),
            int32(5) + int8(0) + int64(3) + byteArray({}),
            pictureText("StatusNotFound", QStringLiteral("UserPicture[Null]")) },
        Built { "null picture answer", make<UserPictureResponse>(), int32(0) + int8(1) + int64(0) + byteArray({}),
            QStringLiteral("UserPictureResponse[Null, displayName(m_status)=StatusNotModified, m_userId=0, "
                           "m_userPicture=UserPicture[Null]]") },
        Built { "checksums", make<UserPicturesChecksumResponse>(5, "\x0a\xbc", QByteArray()),
            int32(5) + byteArray("\x0a\xbc") + byteArray({}),
            response("UserPicturesChecksumResponse",
                ", m_byMutualRoomsUserPicturesChecksum=0abc, m_allUserPicturesChecksum=") },
        Built { "thumbnails", make<UserThumbnailsResponse>(5, QMap<qint64, QByteArray> { { 9, "t9" }, { 4, "a4" } }),
            int32(5) + int32(2) + int64(4) + byteArray("a4") + int64(9) + byteArray("t9"),
            response("UserThumbnailsResponse", ", m_userThumbnails.count()=2") },
        Built { "picture set", make<SetUserPictureResponse>(5, ResponseError()), int32(5) + errorItem(),
            response("SetUserPictureResponse", QString()) },
        Built { "picture deleted", make<UserPictureChangedEvent>(UserPicture(3, {}, UserPictureProperties(), 0, 0)),
            byteArray(int64(3) + byteArray({}) + byteArray({}) + int64(0) + int64(0)),
            "UserPictureChangedEvent[m_userPicture=" + UserPicture(3, {}, UserPictureProperties(), 0, 0).toString()
                + "]" }));

TEST(UserSearchAndPictureMessagesTest, AnUndefinedStatusIsTold)
{
    // Reads an answer that differs from call to call only in its status byte.
    const auto read = [](qint8 status) {
        ArgList args;
        // EXPECT_TRUE rather than ASSERT_TRUE, because ASSERT_TRUE returns without a value and
        // this lambda returns a response.
        EXPECT_TRUE(ArgList::fromByteArray(int32(5) + int8(status) + int64(3) + byteArray({}), &args));
        // Has to exist before fromArgs() runs, as an unknown status logs a message while being
        // read.
        LogCapture log;
        return UserPictureResponse::fromArgs(args);
    };
    for (const qint8 status : { 0, 1, 2 }) {
        const UserPictureResponse response = read(status);
        EXPECT_EQ(response.status(), UserPictureResponse::Status(status));
        // The cast makes a failure print a number; a qint8 would be streamed as a character.
        EXPECT_FALSE(response.isStatusUndefined()) << int(status);
    }
    // The neighbours of the valid range 0 to 2, and the largest qint8. All three fall back to
    // StatusNotModified, so only isStatusUndefined() tells them from a genuine 1.
    for (const qint8 status : { -1, 3, 127 }) {
        const UserPictureResponse response = read(status);
        EXPECT_EQ(response.status(), UserPictureResponse::StatusNotModified);
        EXPECT_TRUE(response.isStatusUndefined()) << int(status);
        // The caller owns the clone. The flag has to be copied too, because the status value alone
        // would no longer reveal the fallback.
        const std::unique_ptr<NetworkMessage> copy(response.clone());
        EXPECT_TRUE(static_cast<const UserPictureResponse&>(*copy).isStatusUndefined());
    }
}

TEST(UserSearchAndPictureMessagesTest, StatusNames)
{
    EXPECT_EQ(UserPictureResponse::displayName(UserPictureResponse::StatusNotFound), "StatusNotFound");
    // Placed after the valid lookup, so the list compared below holds just the line from the
    // lookup of 3. A status without a name is shown as its number.
    LogCapture log;
    EXPECT_EQ(UserPictureResponse::displayName(UserPictureResponse::Status(3)), "3");
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Unexpected status: 3" });
}

TEST(UserSearchAndPictureMessagesTest, ImagesPrintBySizeOnly)
{
    ArgList args;
    // ASSERT_TRUE ends the test here if the items do not parse, since the next line depends on the
    // filled list.
    ASSERT_TRUE(ArgList::fromByteArray(int32(5) + int64(3) + byteArray("secret-image") + byteArray({}), &args));
    EXPECT_FALSE(SetUserPictureRequest::fromArgs(args).toString().contains(QLatin1String("secret")));
    // The marker text stands in for image bytes; the printed form gives a count of thumbnails and
    // must not contain it.
    const UserThumbnailsResponse thumbnails(5, { { 3, "secret-thumbnail" } });
    EXPECT_FALSE(thumbnails.toString().contains(QLatin1String("secret")));
}

} // namespace user_search_and_picture_messages_test
