/*
 * Checks the messages by which a user registers an account: the requirements, the user name check,
 * the mailed verification code and the registration itself. Most of the work is a table of Cases,
 * each a list of items with the text, log lines and rewritten items expected of it, run through
 * check(). The separate tests cover what such a table cannot show: responses built in code, the
 * queries that tell an undefined outcome from a defined one, and the conversion of outcomes from
 * and to numbers and names.
 */
#include "CheckEmailAddressVerificationCodeRequest.h"
#include "CheckEmailAddressVerificationCodeResponse.h"
#include "IsUserNameAvailableRequest.h"
#include "IsUserNameAvailableResponse.h"
#include "SendEmailAddressVerificationCodeRequest.h"
#include "SendEmailAddressVerificationCodeResponse.h"
#include "UserSelfRegistrationRequest.h"
#include "UserSelfRegistrationRequirementsRequest.h"
#include "UserSelfRegistrationRequirementsResponse.h"
#include "UserSelfRegistrationResponse.h"

#include "MessageTesting.h"

namespace self_registration_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

// Shortens the table below by making a String item from a plain literal. The bytes are taken as
// Latin-1, so a literal with UTF-8 letters beyond ASCII would come out as different text.
QByteArray text(const char* value)
{
    return string(QLatin1String(value));
}

// Only the outcome varies; the request id is fixed at 5, so the items of a case that uses this
// text must start with int32(5). The noError() part is printed even when the outcome is a failure,
// because the outcome is kept apart from the general error.
QString registeredText(const char* outcome)
{
    return "UserSelfRegistrationResponse[m_requestId=5, " + noError()
        + QStringLiteral(", m_userSelfRegistrationError.name()=%1]").arg(QLatin1String(outcome));
}

// Both values go in through one arg() call, so a percent sign followed by a digit in the error
// string would not be taken for a placeholder. The default suits the cases whose String item is
// empty.
QString codeSentText(const char* outcome, const char* errorString = "")
{
    return "SendEmailAddressVerificationCodeResponse[m_requestId=5, " + noError()
        + QStringLiteral(", m_sendEmailAddressVerificationCodeError.name()=%1, m_errorString=%2]")
              .arg(QLatin1String(outcome), QLatin1String(errorString));
}

} // namespace

class SelfRegistrationMessageTest : public testing::TestWithParam<Case> { };

TEST_P(SelfRegistrationMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// Where a case lists no rewritten items, none differ from those sent or the list is refused. An
// undefined outcome is not refused: 12 for a sent code reads as UnspecifiedError, is logged and
// goes back out as 8. Registration outcomes 9 and -1 do the same but go out as 6, since the two
// enums number UnspecifiedError differently. A wrong item type or a missing item does refuse the
// message, as with the Int8 of 1 that is not taken as true. Verification codes, like passwords,
// print as a length: 123456 gives 6.
INSTANTIATE_TEST_SUITE_P(SelfRegistrationMessages, SelfRegistrationMessageTest,
    testing::Values(Case { "requirements wanted", Type::UserSelfRegistrationRequirementsRequest, int32(5),
                        QStringLiteral("UserSelfRegistrationRequirementsRequest[requestId()=5]") },
        Case { "requirements", Type::UserSelfRegistrationRequirementsResponse,
            int32(5) + boolean(true) + boolean(false),
            "UserSelfRegistrationRequirementsResponse[m_requestId=5, " + noError()
                + ", m_isUserSelfRegistrationEnabled=true, m_isEmailVerificationRequired=false]" },
        Case { "requirements without the verification flag", Type::UserSelfRegistrationRequirementsResponse,
            int32(5) + boolean(true), {}, { "Wrong args: \"ArgList[Int32:5, Bool:true]\"" } },
        // No request id in this text.
        Case { "name available?", Type::IsUserNameAvailableRequest, int32(5) + text("kim"),
            QStringLiteral("IsUserNameAvailableRequest[m_userName=kim]") },
        Case { "name available", Type::IsUserNameAvailableResponse, int32(5) + boolean(true),
            "IsUserNameAvailableResponse[m_requestId=5, " + noError() + ", m_isUserNameAvailable=true]" },
        Case { "name available as an Int8", Type::IsUserNameAvailableResponse, int32(5) + int8(1), {},
            { "Wrong args: \"ArgList[Int32:5, Int8:1]\"" } },
        Case { "send a code", Type::SendEmailAddressVerificationCodeRequest,
            int32(5) + text("kim") + text("kim@example.org"),
            QStringLiteral("SendEmailAddressVerificationCodeRequest[requestId()=5, m_userName=kim, "
                           "m_emailAddress=kim@example.org]") },
        Case { "send a code without an address", Type::SendEmailAddressVerificationCodeRequest, int32(5) + text("kim"),
            {}, { "Wrong args: \"ArgList[Int32:5, String[kim]]\"" } },
        Case { "code sent", Type::SendEmailAddressVerificationCodeResponse, int32(5) + int8(0) + text(""),
            codeSentText("NoError") },
        Case { "code timed out", Type::SendEmailAddressVerificationCodeResponse, int32(5) + int8(7) + text("no answer"),
            codeSentText("TimedOut", "no answer") },
        Case { "code of outcome 12", Type::SendEmailAddressVerificationCodeResponse, int32(5) + int8(12) + text(""),
            codeSentText("UnspecifiedError"), { "Unhandled case: 12" }, int32(5) + int8(8) + text("") },
        Case { "code sent without a text", Type::SendEmailAddressVerificationCodeResponse, int32(5) + int8(0), {},
            { "Wrong args: \"ArgList[Int32:5, Int8:0]\"" } },
        Case { "check a code", Type::CheckEmailAddressVerificationCodeRequest,
            int32(5) + text("kim") + text("kim@example.org") + text("123456"),
            QStringLiteral("CheckEmailAddressVerificationCodeRequest[requestId()=5, m_userName=kim, "
                           "m_emailAddress=kim@example.org, m_verificationCode.size()=6]") },
        Case { "code valid", Type::CheckEmailAddressVerificationCodeResponse, int32(5) + boolean(true),
            "CheckEmailAddressVerificationCodeResponse[m_requestId=5, " + noError()
                + ", m_isVerificationCodeValid=true]" },
        // The password shows only its length.
        Case { "register", Type::UserSelfRegistrationRequest,
            int32(5) + text("kim") + text("s3cret!!") + text("kim@example.org") + text("123456"),
            QStringLiteral("UserSelfRegistrationRequest[requestId()=5, m_userName=kim, m_password.size()=8, "
                           "m_emailAddress=kim@example.org, m_verificationCode.size()=6]") },
        Case { "register without a code", Type::UserSelfRegistrationRequest,
            int32(5) + text("kim") + text("pw") + text("kim@example.org"), {},
            { "Wrong args: \"ArgList[Int32:5, String[kim], String[pw], String[kim@example.org]]\"" } },
        Case { "registered", Type::UserSelfRegistrationResponse, int32(5) + int8(0), registeredText("NoError") },
        Case {
            "name refused", Type::UserSelfRegistrationResponse, int32(5) + int8(2), registeredText("InvalidUserName") },
        Case { "outcome 9", Type::UserSelfRegistrationResponse, int32(5) + int8(9), registeredText("UnspecifiedError"),
            { "Unhandled case: 9" }, int32(5) + int8(6) },
        Case { "outcome -1", Type::UserSelfRegistrationResponse, int32(5) + int8(-1),
            registeredText("UnspecifiedError"), { "Unhandled case: -1" }, int32(5) + int8(6) },
        Case { "outcome as an Int32", Type::UserSelfRegistrationResponse, int32(5) + int32(0), {},
            { "Wrong args: \"ArgList[Int32:5, Int32:0]\"" } }));

// Starts from responses built in code, where the table starts from items, and looks at the bytes
// they write.
TEST(SelfRegistrationMessagesTest, DataResponsesDropTheirErrorWhenWritten)
{
    // Built with NoError and written without an error item, whatever the handler meant.
    const UserSelfRegistrationRequirementsResponse response(5, true, true);
    EXPECT_EQ(response.toArgs().toByteArray(), int32(5) + boolean(true) + boolean(true));
    EXPECT_FALSE(response.error().isError());
    // This response does carry its outcome: InvalidSmtpServerOptions goes out as the Int8 5,
    // followed by the error string as given.
    EXPECT_EQ(SendEmailAddressVerificationCodeResponse(
                  5, SendEmailAddressVerificationCodeError::InvalidSmtpServerOptions, QStringLiteral("no host"))
                  .toArgs()
                  .toByteArray(),
        int32(5) + int8(5) + text("no host"));
}

// An unknown number is replaced by UnspecifiedError on reading, so the outcome alone cannot tell a
// sender's own UnspecifiedError from a number this side does not know. The Undefined queries keep
// that difference.
TEST(SelfRegistrationMessagesTest, UndefinedOutcomesAreTold)
{
    // Stays in place for the whole test, as reading outcome 9 logs a critical line each time. The
    // lines are not compared here; the table above does that for the registration outcome.
    LogCapture log;
    ArgList args;
    args.appendInt32(5);
    args.appendInt8(9);
    EXPECT_TRUE(UserSelfRegistrationResponse::fromArgs(args).isUserSelfRegistrationErrorUndefined());
    // Adding a String turns the two items of a registration response into the three that a code
    // response needs, so the same 9 is tried against the other enum. The order matters: with the
    // String already there, the first reading would get a list of another shape.
    args.appendString(QString());
    EXPECT_TRUE(
        SendEmailAddressVerificationCodeResponse::fromArgs(args).isSendEmailAddressVerificationCodeErrorUndefined());
    // 6 is the number of UnspecifiedError itself, so this reading ends in the same outcome as the
    // 9 above but counts as defined.
    ArgList defined;
    defined.appendInt32(5);
    defined.appendInt8(6);
    EXPECT_FALSE(UserSelfRegistrationResponse::fromArgs(defined).isUserSelfRegistrationErrorUndefined());
}

// Bad numbers can come in by two ways, which log different texts: a cast to Value is noticed only
// when name() is called, while fromInt() notices at once and replaces the number.
TEST(SelfRegistrationMessagesTest, OutcomeNames)
{
    EXPECT_EQ(UserSelfRegistrationError::fromInt(4), UserSelfRegistrationError::EmailAddressVerificationFailed);
    EXPECT_EQ(UserSelfRegistrationError(UserSelfRegistrationError::UnspecifiedError).name(),
        QStringLiteral("UnspecifiedError"));
    EXPECT_EQ(
        SendEmailAddressVerificationCodeError(SendEmailAddressVerificationCodeError::UsernameIsAlreadyInUse).name(),
        QStringLiteral("UsernameIsAlreadyInUse"));
    {
        // For a value without a name, name() falls back to its decimal digits. 7 is the first
        // number after UnspecifiedError in the registration enum, and -3 tries the negative side
        // of the other one. The block ends this capture before the next one starts.
        LogCapture log;
        EXPECT_EQ(UserSelfRegistrationError(UserSelfRegistrationError::Value(7)).name(), QStringLiteral("7"));
        EXPECT_EQ(SendEmailAddressVerificationCodeError(SendEmailAddressVerificationCodeError::Value(-3)).name(),
            QStringLiteral("-3"));
        // The lines come in the order of the two calls above. The parentheses around the list are
        // needed because the preprocessor would otherwise split the macro's arguments at the comma
        // inside the braces.
        EXPECT_EQ(log.texts(QtCriticalMsg), (QStringList { "Unexpected m_value: 7", "Unexpected m_value: -3" }));
    }
    {
        LogCapture log;
        // fromInt() has to judge the whole int. Cut down to the 8 bits of the item, 256 would
        // become 0, which is NoError, and a bad number would pass for success.
        EXPECT_EQ(SendEmailAddressVerificationCodeError::fromInt(256),
            SendEmailAddressVerificationCodeError::UnspecifiedError);
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Unhandled case: 256" });
    }
}

} // namespace self_registration_messages_test
