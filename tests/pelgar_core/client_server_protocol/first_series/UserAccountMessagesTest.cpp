/*
 * Checks how requests that manage user accounts are read from bytes, printed and written back.
 * Each table row pairs hand-built items with the expected text, logged lines and rewritten bytes,
 * and one parameterised test hands the rows to check(). Rows from outcomeCases() for four response
 * types go through the same test. The last test stands apart because it looks at a flag of
 * SetUserStatusRequest that neither the text nor the rewritten bytes show.
 */
#include "ImportUsersRequest.h"
#include "SetUserStatusRequest.h"
#include "UserToImportSerializer.h"

#include "FirstSeriesTesting.h"

namespace user_account_messages_test {

using namespace client_server_protocol;
using namespace first_series_testing;
using namespace hand_built_items;
using Type = NetworkMessageType;
using client_server_protocol_impl::UserToImportSerializer;

namespace {

// The default profile as one ByteArray item. CreateUserRequest falls back to it when the profile
// is missing or an Int32 stands in its place, while SetUserProfileFieldsRequest does so for an
// empty array but refuses a missing item or two stray bytes.
const QByteArray kNoFields = byteArray(UserProperties().toByteArray());
// Taken from UserProperties itself, so the rows check that a request embeds this text, not how a
// profile is formatted.
const QString kNoFieldsText = UserProperties().toString();

// Gives bare list bytes, so a row still has to wrap them with byteArray() to make an item.
// usersToImport(2) holds user0 and user1.
QByteArray usersToImport(int count)
{
    QList<UserToImport> users;
    for (int i = 0; i < count; ++i) {
        UserToImport user;
        user.isNull = false;
        user.userName = QStringLiteral("user%1").arg(i);
        user.password = QStringLiteral("secret");
        users.append(user);
    }
    // Bytes that are no list read as zero users, but one unreadable entry refuses the whole
    // request. That entry, byteArray(int64(1)), takes 1 type byte, 4 length bytes and 9 bytes of
    // content, hence ByteArray(14) in the logged line.
    return UserToImportSerializer::toByteArray(users);
}

} // namespace

class UserAccountMessageTest : public testing::TestWithParam<Case> { };

// gtest numbers the runs by row position, so a row inserted in the middle renames all later runs
// of its table.
TEST_P(UserAccountMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// The columns are name, message type, bytes, expected text, logged lines and, where given, the
// bytes written back. Rows with {} as text are refusals. A logged line alone does not mean a
// refusal: status 5 logs one, yet reads as Suspended and is written back as 1. User ids come back
// as a sorted set, so 5, 3, 5 becomes 3, 5.
INSTANTIATE_TEST_SUITE_P(UserAccountMessages, UserAccountMessageTest,
    testing::Values(
        Case { "users by ids, out of order and repeated", Type::UsersByUserIdsRequest,
            int32(3) + int64List({ 5, 3, 5 }), QStringLiteral("UsersByUserIdsRequest[requestId()=3, m_userIds={3,5}]"),
            {}, int32(3) + int64List({ 3, 5 }) },
        Case { "users by no ids", Type::UsersByUserIdsRequest, int32(3) + int64List({}),
            QStringLiteral("UsersByUserIdsRequest[requestId()=3, m_userIds={}]") },
        Case { "users by ids in a ByteArray", Type::UsersByUserIdsRequest, int32(3) + byteArray({}), {},
            { "Wrong args: \"ArgList[Int32:3, ByteArray(0)[]]\"" } },
        // Creation: the password prints as its length; old clients send no profile.
        Case { "create", Type::CreateUserRequest,
            int32(3) + string(QStringLiteral("kim")) + string(QStringLiteral("secret")) + kNoFields,
            "CreateUserRequest[m_userName=kim, m_password.length()=6, m_userProperties=" + kNoFieldsText + "]" },
        Case { "create without a profile", Type::CreateUserRequest,
            int32(3) + string(QStringLiteral("kim")) + string(QStringLiteral("secret")),
            "CreateUserRequest[m_userName=kim, m_password.length()=6, m_userProperties=" + kNoFieldsText + "]", {},
            int32(3) + string(QStringLiteral("kim")) + string(QStringLiteral("secret")) + kNoFields },
        Case { "create with a number for a profile", Type::CreateUserRequest,
            int32(3) + string(QStringLiteral("kim")) + string(QStringLiteral("secret")) + int32(9),
            "CreateUserRequest[m_userName=kim, m_password.length()=6, m_userProperties=" + kNoFieldsText + "]", {},
            int32(3) + string(QStringLiteral("kim")) + string(QStringLiteral("secret")) + kNoFields },
        Case { "create named by a number", Type::CreateUserRequest,
            int32(3) + int64(1) + string(QStringLiteral("secret")), {},
            { "Wrong args: \"ArgList[Int32:3, Int64:1, String[secret]]\"" } },
        Case { "rename", Type::SetUserNameRequest, int32(3) + int64(7) + string(QStringLiteral("lee")),
            QStringLiteral("SetUserNameRequest[m_userId=7, m_userName=lee]") },
        Case { "password", Type::SetUserPasswordRequest,
            int32(3) + int64(7) + string(QStringLiteral("old")) + string(QStringLiteral("brand new")),
            QStringLiteral(
                "SetUserPasswordRequest[m_userId=7, m_currentPassword.length()=3, m_newPassword.length()=9]") },
        Case { "password without the new one", Type::SetUserPasswordRequest,
            int32(3) + int64(7) + string(QStringLiteral("old")), {},
            { "Wrong args: \"ArgList[Int32:3, Int64:7, String[old]]\"" } },
        Case { "web API token", Type::RenewWebApiAccessTokenRequest, int32(3) + int64(7) + int64(1700000000000),
            QStringLiteral(
                "RenewWebApiAccessTokenRequest[requestId()=3, m_targetUserId=7, m_expireUtcInMillis=1700000000000]") },
        // Profile fields: bytes that are no profile would wipe the account's fields.
        Case { "profile fields", Type::SetUserProfileFieldsRequest, int32(3) + int64(7) + kNoFields,
            "SetUserProfileFieldsRequest[m_userId=7, m_userProfileFields=" + kNoFieldsText + "]" },
        Case { "profile fields cleared", Type::SetUserProfileFieldsRequest, int32(3) + int64(7) + byteArray({}),
            "SetUserProfileFieldsRequest[m_userId=7, m_userProfileFields=" + kNoFieldsText + "]", {},
            int32(3) + int64(7) + kNoFields },
        Case { "profile fields that are no profile", Type::SetUserProfileFieldsRequest,
            int32(3) + int64(7) + byteArray("\x01\x02"), {},
            { "Wrong args: \"ArgList[Int32:3, Int64:7, ByteArray(2)[1, 2]]\"" } },
        Case { "profile fields missing", Type::SetUserProfileFieldsRequest, int32(3) + int64(7), {},
            { "Wrong args: \"ArgList[Int32:3, Int64:7]\"" } },
        Case { "administrator", Type::SetUserAdminRoleRequest, int32(3) + int64(7) + boolean(true),
            QStringLiteral("SetUserAdminRoleRequest[m_userId=7, m_isAdmin=true]") },
        Case { "administrator as an Int8", Type::SetUserAdminRoleRequest, int32(3) + int64(7) + int8(1), {},
            { "Wrong args: \"ArgList[Int32:3, Int64:7, Int8:1]\"" } },
        Case { "status", Type::SetUserStatusRequest, int32(3) + int64(7) + int8(2),
            QStringLiteral("SetUserStatusRequest[m_userId=7, m_userStatus.name()=DeletionInProgress]") },
        Case { "undefined status 5", Type::SetUserStatusRequest, int32(3) + int64(7) + int8(5),
            QStringLiteral("SetUserStatusRequest[m_userId=7, m_userStatus.name()=Suspended]"),
            { "Unexpected intValue: 5" }, int32(3) + int64(7) + int8(1) },
        Case { "undefined status -1", Type::SetUserStatusRequest, int32(3) + int64(7) + int8(-1),
            QStringLiteral("SetUserStatusRequest[m_userId=7, m_userStatus.name()=Suspended]"),
            { "Unexpected intValue: -1" }, int32(3) + int64(7) + int8(1) },
        // Imports print how many users, never who.
        Case { "import", Type::ImportUsersRequest, int32(3) + byteArray(usersToImport(2)),
            QStringLiteral("ImportUsersRequest[m_usersToImport.size()=2]") },
        Case { "import of bytes that are no list", Type::ImportUsersRequest, int32(3) + byteArray("\xff\xff"),
            QStringLiteral("ImportUsersRequest[m_usersToImport.size()=0]"), {}, int32(3) + byteArray({}) },
        Case { "import of a user that does not read", Type::ImportUsersRequest,
            int32(3) + byteArray(byteArray(int64(1))), {},
            { "Wrong args: \"ArgList[Int32:3, ByteArray(14)[24, 9, 0 .. 0, 0, 0]]\"" } }));

// The prefix must differ from the one above, because both instantiate the same fixture.
INSTANTIATE_TEST_SUITE_P(UserAccountOutcomes, UserAccountMessageTest,
    testing::ValuesIn(outcomeCases({ Type::SetUserProfileFieldsResponse, Type::SetUserAdminRoleResponse,
        Type::SetUserStatusResponse, Type::ImportUsersResponse })));

// The fallback of an undefined status is not to be acted on unnoticed.
TEST(UserAccountMessages, StatusRemembersWhetherItWasDefined)
{
    // Has to exist before the reads, since value 5 logs an "Unexpected intValue" line.
    LogCapture log;
    // Value 1 is Suspended sent outright, so it must not be flagged although the fallback gives
    // the same status.
    EXPECT_FALSE(SetUserStatusRequest::fromArgs(argsOf(int32(3) + int64(7) + int8(1))).isUserStatusUndefined());
    const SetUserStatusRequest undefined = SetUserStatusRequest::fromArgs(argsOf(int32(3) + int64(7) + int8(5)));
    EXPECT_TRUE(undefined.isUserStatusUndefined());
    // Without the flag this request looks like a genuine one to suspend user 7.
    EXPECT_EQ(undefined.userStatus(), UserStatus::Suspended);
}

} // namespace user_account_messages_test
