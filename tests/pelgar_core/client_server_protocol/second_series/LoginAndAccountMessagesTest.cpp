/*
 * Checks the messages for login, user accounts and device tokens, both when read from hand-built
 * bodies and when built by their constructors. The fixed session id, error and user at the top,
 * with the helpers that give their items and text, supply the expected values for both tables. A
 * body goes in or comes out through check(), which compares it with its row. Two further tests
 * make sure that secrets do not appear in printed messages, and that a LoginResponse can travel
 * inside a QVariant with its fields intact.
 */
#include "CreateUserResponse.h"
#include "ForceUserToChangeItsPasswordRequest.h"
#include "ForceUserToChangeItsPasswordResponse.h"
#include "LoginResponse.h"
#include "RenewWebApiAccessTokenResponse.h"
#include "SetPushNotificationEncryptionKeyRequest.h"
#include "SetUserNameResponse.h"
#include "SetUserPasswordResponse.h"
#include "SetVoIPDeviceTokenRequest.h"

#include "MessageTesting.h"

#include <QVariant>

namespace login_and_account_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

// loginText() has the size 32 written into its text, so the length here cannot change alone.
const QByteArray kSessionId(32, '\x5a');
const ResponseError kTaken(ResponseErrorCode::ClientError, QStringLiteral("Name taken."));
// Written out by hand from the code and text of kTaken, so the two have to be changed together.
const QString kTakenText
    = QStringLiteral("m_error=ResponseError[m_errorCode.name()=ClientError, m_errorText=Name taken.]");

// The same user as userItems() below. Rows compare one with the other, so a change to a field here
// needs the same change there.
const User kUser(8, QStringLiteral("kim"), QString(), UserStatus::Active, false, UserProperties(), 1000, 2000);
QByteArray userItems()
{
    // The order is that of the constructor arguments of kUser, with the status Active sent as
    // int8(0) and the properties as a nested byte array. The result is itself wrapped in
    // byteArray() by the rows, because a user travels as one item of the message.
    return int64(8) + string(QStringLiteral("kim")) + string(QString()) + int8(0) + boolean(false)
        + byteArray(UserProperties().toByteArray()) + int64(1000) + int64(2000);
}

// Expected text of a login answer that was read, or built without an error. The error part is
// fixed to noError() because the body has no error item: even an answer with the status
// NoSuchUserError prints no error once read.
QString loginText(const char* status, qint64 userId, bool isCloudModeEnabled)
{
    // The two-string arg() fills %1 and %2 in one pass; the later calls then fill the lowest
    // marker left, first %3 and then %4. Their order therefore matters. The flag is turned into a
    // word because the message prints true or false, not a number.
    return QStringLiteral("LoginResponse[m_requestId=5, %1, m_status.name()=%2, m_userSessionId.size()=32, "
                          "m_userId=%3, m_isCloudModeEnabled=%4]")
        .arg(noError(), QLatin1String(status))
        .arg(userId)
        .arg(isCloudModeEnabled ? "true" : "false");
}

} // namespace

// Parameterized by bodies to read; the fixture below takes finished messages instead, since a
// fixture has a single parameter type.
class LoginAndAccountMessageTest : public testing::TestWithParam<Case> { };
class BuiltLoginAndAccountMessageTest : public testing::TestWithParam<Built> { };

TEST_P(LoginAndAccountMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// A login answer may stop after three or four items. The missing user id then reads as -1 and the
// missing cloud flag as false, and writing back produces the full five items. An undefined status
// such as 12 or -1 is logged, becomes UnknownError and is written back as int8(3). A user that
// stops after its id is refused: the log names index 1, counted from 0, where the name should be,
// and then the whole argument list. There int64(8) shows as nine bytes, the type mark 8 and the
// value 8 with seven zeros.
INSTANTIATE_TEST_SUITE_P(LoginAndAccountMessages, LoginAndAccountMessageTest,
    testing::Values(
        Case { "login answer", Type::LoginResponse,
            int32(5) + int8(0) + byteArray(kSessionId) + int64(8) + boolean(true), loginText("Success", 8, true) },
        Case { "login answer of three items", Type::LoginResponse, int32(5) + int8(1) + byteArray(kSessionId),
            loginText("NoSuchUserError", -1, false), {},
            int32(5) + int8(1) + byteArray(kSessionId) + int64(-1) + boolean(false), false },
        Case { "login answer of four items", Type::LoginResponse, int32(5) + int8(0) + byteArray(kSessionId) + int64(8),
            loginText("Success", 8, false), {}, int32(5) + int8(0) + byteArray(kSessionId) + int64(8) + boolean(false),
            false },
        Case { "login answer of an undefined status", Type::LoginResponse,
            int32(5) + int8(12) + byteArray(kSessionId) + int64(8) + boolean(false),
            loginText("UnknownError", 8, false), { "Unexpected value: 12" },
            int32(5) + int8(3) + byteArray(kSessionId) + int64(8) + boolean(false) },
        Case { "login answer of status -1", Type::LoginResponse,
            int32(5) + int8(-1) + byteArray(kSessionId) + int64(8) + boolean(false),
            loginText("UnknownError", 8, false), { "Unexpected value: -1" },
            int32(5) + int8(3) + byteArray(kSessionId) + int64(8) + boolean(false) },
        Case { "login answer with a String user id", Type::LoginResponse,
            int32(5) + int8(0) + byteArray(QByteArray(2, 'z')) + string(QStringLiteral("8")), {},
            { "Wrong args: \"ArgList[Int32:5, Int8:0, ByteArray(2)[122, 122], String[8]]\"" } },
        Case { "created user", Type::CreateUserResponse, int32(5) + errorItem() + byteArray(userItems()),
            "CreateUserResponse[m_requestId=5, " + noError() + ", m_createdUser=" + kUser.toString() + "]" },
        Case { "created user, none", Type::CreateUserResponse, int32(5) + errorItem(kTaken) + byteArray({}),
            "CreateUserResponse[m_requestId=5, " + kTakenText + ", m_createdUser=User[Null]]" },
        Case { "created user that does not read", Type::CreateUserResponse,
            int32(5) + errorItem() + byteArray(int64(8)), {},
            { "\"Cannot read QString by index 1\"",
                "Wrong args: \"ArgList[Int32:5, ByteArray(0)[], ByteArray(9)[8, 8, 0 .. 0, 0, 0]]\"" } },
        Case { "user renamed", Type::SetUserNameResponse, int32(5) + errorItem() + int64(8),
            "SetUserNameResponse[m_requestId=5, " + noError() + ", m_userId=8]" },
        Case { "password changed, error item that is no error", Type::SetUserPasswordResponse,
            int32(5) + byteArray("\xff") + int64(8),
            "SetUserPasswordResponse[m_requestId=5, " + noError() + ", m_userId=8]",
            { "Invalid serializedResponseError" }, int32(5) + errorItem() + int64(8) },
        Case { "password change refused", Type::SetUserPasswordResponse, int32(5) + errorItem(kTaken) + int64(8),
            "SetUserPasswordResponse[m_requestId=5, " + kTakenText + ", m_userId=8]" },
        Case { "temporary password wanted", Type::ForceUserToChangeItsPasswordRequest, int32(5) + int64(8),
            QStringLiteral("ForceUserToChangeItsPasswordRequest[m_userId=8]") },
        Case { "temporary password wanted without the user", Type::ForceUserToChangeItsPasswordRequest, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        Case { "temporary password", Type::ForceUserToChangeItsPasswordResponse,
            int32(5) + errorItem() + int64(8) + string(QStringLiteral("Tmp-pass-42")),
            "ForceUserToChangeItsPasswordResponse[m_requestId=5, " + noError()
                + ", m_userId=8, m_newTemporaryPassword.length()=11]" },
        Case { "web API token", Type::RenewWebApiAccessTokenResponse, int32(5) + byteArray(QByteArray(32, 't')),
            "RenewWebApiAccessTokenResponse[m_requestId=5, " + noError() + ", m_webApiAccessToken.size()=32]" },
        Case { "web API token of no user", Type::RenewWebApiAccessTokenResponse, int32(5) + byteArray({}),
            "RenewWebApiAccessTokenResponse[m_requestId=5, " + noError() + ", m_webApiAccessToken.size()=0]" },
        Case { "VoIP device token", Type::SetVoIPDeviceTokenRequest, int32(5) + string(QStringLiteral("a1b2c3")),
            QStringLiteral("SetVoIPDeviceTokenRequest[requestId()=5, m_voIPDeviceToken.size()=6]") },
        Case { "VoIP device token of a Bool", Type::SetVoIPDeviceTokenRequest, int32(5) + boolean(true), {},
            { "Wrong args: \"ArgList[Int32:5, Bool:true]\"" } },
        Case { "VoIP device token set", Type::SetVoIPDeviceTokenResponse, int32(5) + errorItem(),
            "SetVoIPDeviceTokenResponse[m_requestId=5, " + noError() + "]" },
        Case { "push encryption key", Type::SetPushNotificationEncryptionKeyRequest,
            int32(5) + byteArray(QByteArray(32, 'k')),
            QStringLiteral("SetPushNotificationEncryptionKeyRequest[requestId()=5, m_encryptionKey.size()=32]") },
        Case { "push encryption key refused", Type::SetPushNotificationEncryptionKeyResponse,
            int32(5) + errorItem(kTaken),
            "SetPushNotificationEncryptionKeyResponse[m_requestId=5, " + kTakenText + "]" }));

// Shows where the object and its bytes differ. A login refused with kTaken prints that error, yet
// its body has just the status int8(3), an empty session id, user id 0 and false. The 0 differs
// from the -1 that reading gives for an absent user id. A null LoginResponse still prints its own
// fields after Null, unlike the null push key request.
TEST_P(BuiltLoginAndAccountMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// What the server builds, and what of it reaches the client.
INSTANTIATE_TEST_SUITE_P(LoginAndAccountMessages, BuiltLoginAndAccountMessageTest,
    testing::Values(
        Built { "login", make<LoginResponse>(5, LoginResponseStatus::Success, kSessionId, 8, true),
            int32(5) + int8(0) + byteArray(kSessionId) + int64(8) + boolean(true), loginText("Success", 8, true) },
        // The error of a refused login stays on the server.
        Built { "refused login", make<LoginResponse>(5, kTaken),
            int32(5) + int8(3) + byteArray({}) + int64(0) + boolean(false),
            "LoginResponse[m_requestId=5, " + kTakenText
                + ", m_status.name()=UnknownError, m_userSessionId.size()=0, m_userId=0, m_isCloudModeEnabled=false]" },
        Built { "null login answer", make<LoginResponse>(),
            int32(0) + int8(3) + byteArray({}) + int64(0) + boolean(false),
            "LoginResponse[Null, m_status.name()=UnknownError, m_userSessionId.size()=0, m_userId=0, "
            "m_isCloudModeEnabled=false]" },
        Built { "created user", make<CreateUserResponse>(5, ResponseError(), kUser),
            int32(5) + errorItem() + byteArray(userItems()),
            "CreateUserResponse[m_requestId=5, " + noError() + ", m_createdUser=" + kUser.toString() + "]" },
        Built { "renamed", make<SetUserNameResponse>(5, kTaken, 8), int32(5) + errorItem(kTaken) + int64(8),
            "SetUserNameResponse[m_requestId=5, " + kTakenText + ", m_userId=8]" },
        Built { "temporary password",
            make<ForceUserToChangeItsPasswordResponse>(5, ResponseError(), 8, QStringLiteral("Tmp-pass-42")),
            int32(5) + errorItem() + int64(8) + string(QStringLiteral("Tmp-pass-42")),
            "ForceUserToChangeItsPasswordResponse[m_requestId=5, " + noError()
                + ", m_userId=8, m_newTemporaryPassword.length()=11]" },
        Built { "web API token", make<RenewWebApiAccessTokenResponse>(5, QByteArray(32, 't')),
            int32(5) + byteArray(QByteArray(32, 't')),
            "RenewWebApiAccessTokenResponse[m_requestId=5, " + noError() + ", m_webApiAccessToken.size()=32]" },
        Built { "VoIP token refused", make<SetVoIPDeviceTokenResponse>(5, kTaken), int32(5) + errorItem(kTaken),
            "SetVoIPDeviceTokenResponse[m_requestId=5, " + kTakenText + "]" },
        Built { "null request", make<SetPushNotificationEncryptionKeyRequest>(), int32(0) + byteArray({}),
            QStringLiteral("SetPushNotificationEncryptionKeyRequest[Null]") }));

TEST(LoginAndAccountMessagesTest, SecretsPrintBySizeOnly)
{
    const ForceUserToChangeItsPasswordResponse password(5, ResponseError(), 8, QStringLiteral("Tmp-pass-42"));
    // Looks for the beginning of the password instead of the whole, so a shortened form would be
    // caught too.
    EXPECT_FALSE(password.toString().contains(QLatin1String("Tmp-pass")));
    // The text is exactly 32 characters long, the same size as a session id elsewhere in these
    // tests.
    const LoginResponse login(5, LoginResponseStatus::Success, "secret-session-id-of-32-bytes...", 8, false);
    EXPECT_FALSE(login.toString().contains(QLatin1String("secret")));
    // These are the codes of the letters in "secret": 73 65 63 72 65 74. Byte arrays such as call
    // ids are printed in hexadecimal by other messages, so a plain text search alone would miss
    // that form.
    EXPECT_FALSE(login.toString().contains(QLatin1String("736563726574"))); // nor in hexadecimal
    const RenewWebApiAccessTokenResponse token(5, "secret-token");
    EXPECT_FALSE(token.toString().contains(QLatin1String("secret")));
}

TEST(LoginAndAccountMessagesTest, StatusNamesAndTheRegisteredLoginAnswer)
{
    // The longest way round a name can go wrong is a typo, so the name is compared with a literal
    // instead of being derived.
    EXPECT_EQ(LoginResponseStatus(LoginResponseStatus::DirectoryServerUnsupportedUserNameError).name(),
        QStringLiteral("DirectoryServerUnsupportedUserNameError"));
    // Created after the lookup of a defined name and before the undefined one, whose message it
    // has to collect.
    LogCapture log;
    // A status cast from a bare number is kept as it is, and name() answers with the digits.
    // Reading a body is different: there an undefined number is replaced by UnknownError.
    EXPECT_EQ(LoginResponseStatus(LoginResponseStatus::Value(7)).name(), QStringLiteral("7"));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Unexpected m_value: 7" });

    // The login routines hand it over by a queued signal.
    EXPECT_STREQ(QMetaType::fromType<LoginResponse>().name(), "client_server_protocol::LoginResponse");
    const LoginResponse login(5, LoginResponseStatus::Success, kSessionId, 8, true);
    // A QVariant stores a copy of the message, which needs the type to be known to the Qt
    // meta-type system.
    const QVariant variant = QVariant::fromValue(login);
    // value() returns a default-constructed object when the stored type does not match. That one
    // has the user id 0, so finding 8 shows that the real answer came back.
    EXPECT_EQ(variant.value<LoginResponse>().userId(), 8);
}

} // namespace login_and_account_messages_test
