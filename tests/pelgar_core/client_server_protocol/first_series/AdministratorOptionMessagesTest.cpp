/*
 * Checks how the administrator's messages for self-registration, SMTP, push and TLS options, and
 * for the test notification, turn from bytes into an object, into text and back into bytes. Most
 * of it is a table whose rows give the incoming items as hand-written bytes, the expected text,
 * the expected log lines and, where it differs from the input, the expected output; check() from
 * MessageTesting.h runs them. The constants at the top pair a record's bytes with the same record
 * as an object, so the two must change together. The tests at the end start from constructed
 * objects and cover null records, getters and secrets.
 */
#include "PushNotificationOptionsRequest.h"
#include "PushNotificationOptionsResponse.h"
#include "ServerSslOptionsRequest.h"
#include "ServerSslOptionsResponse.h"
#include "SetPushNotificationOptionsRequest.h"
#include "SetPushNotificationOptionsResponse.h"
#include "SetServerSslOptionsRequest.h"
#include "SetServerSslOptionsResponse.h"
#include "SetSmtpServerOptionsRequest.h"
#include "SetSmtpServerOptionsResponse.h"
#include "SetUserSelfRegistrationOptionsRequest.h"
#include "SetUserSelfRegistrationOptionsResponse.h"
#include "SmtpServerOptionsRequest.h"
#include "SmtpServerOptionsResponse.h"
#include "TestPushNotificationRequest.h"
#include "TestPushNotificationResponse.h"
#include "UserSelfRegistrationOptionsRequest.h"
#include "UserSelfRegistrationOptionsResponse.h"

#include "MessageTesting.h"

namespace administrator_option_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

// Builds one String item: a type byte, a four-byte length and the characters, so
// "mail.example.org" takes 1 + 4 + 16 = 21 bytes. QLatin1String reads one character per byte, so
// keep the literals ASCII.
QByteArray text(const char* value)
{
    return string(QLatin1String(value));
}
// The 5 is the type code of an unsigned 16-bit item and goes before the value, which is
// little-endian. Port 465 is 0x01D1 and becomes 5, 0xD1, 0x01, which the log of the cut-record row
// shows as 5, -47, 1.
QByteArray uint16(quint16 value)
{
    return typed<quint16>(5, value);
}

// The records' own byte forms, written out by hand.
const QByteArray kRegistrationBytes = boolean(true) + boolean(false);
// Same values in the same order as kRegistrationBytes. The rows read the bytes and compare the
// text with this object's toString(), so changing one of the two alone makes them fail.
const UserSelfRegistrationOptions kRegistration(true, false);
const QByteArray kSmtpBytes = text("mail.example.org") + uint16(465) + text("kim") + text("s3cret")
    + text("kim@example.org") + text("Kim") + boolean(true) + boolean(false);
// Mirrors kSmtpBytes field by field. The strings all differ and so do the two flags, so two
// exchanged fields show up when ResponsesCarryTheirRecord writes this object and compares it with
// those bytes.
const SmtpServerOptions kSmtp(QStringLiteral("mail.example.org"), 465, QStringLiteral("kim"), QStringLiteral("s3cret"),
    QStringLiteral("kim@example.org"), QStringLiteral("Kim"), true, false);
// A null SMTP record once written: all eight fields with empty, zero or false values, not an empty
// byte array. The row that sets SMTP options to no record reads an empty item and expects these
// bytes back.
const QByteArray kNullSmtpBytes
    = text("") + uint16(0) + text("") + text("") + text("") + text("") + boolean(false) + boolean(false);
const QByteArray kSslBytes = boolean(true) + text("-----BEGIN CERTIFICATE-----") + text("KEY") + text("pass");
// SecretsAreNotPrinted searches for the last two strings, so change them there as well. They must
// not occur in the class or field names of the printed text, or that test would fail for no good
// reason.
const ServerSslOptions kSsl(
    true, QStringLiteral("-----BEGIN CERTIFICATE-----"), QStringLiteral("KEY"), QStringLiteral("pass"));

// Not an ArgList at all: a type code without its value.
const QByteArray kNoList("\x06");

// Expected text of an answer that carries a record. The request id is fixed at 5 and the error
// part at "no error", so it fits only rows that read that way.
QString responseText(const char* className, const char* label, const QString& recordText)
{
    // One arg() call takes all four strings, so a percent sign inside recordText would not be
    // taken for another placeholder.
    return QStringLiteral("%1[m_requestId=5, %2, %3=%4]")
        .arg(QLatin1String(className), noError(), QLatin1String(label), recordText);
}
// Expected text of a setter, which prints requestId() where an answer prints m_requestId, and has
// no error part. The id defaults to the 5 used in the table; NullTexts passes 0 for a
// default-constructed request.
QString setterText(const char* className, const char* label, const QString& recordText, qint32 requestId = 5)
{
    // The arg() overload for several values takes strings only, so the number needs its own call.
    // A call fills the lowest placeholders left: the class name takes %1, the id %2 and the last
    // two strings %3 and %4.
    return QStringLiteral("%1[requestId()=%2, %3=%4]")
        .arg(QLatin1String(className))
        .arg(requestId)
        .arg(QLatin1String(label), recordText);
}
// Fits only a non-null request with id 5. The target is the printed name, not the number: in the
// table 1 prints as AllUsers and 2 as Unknown, yet the 2 must still be written back as 2.
QString testPushText(const char* target)
{
    return QStringLiteral("TestPushNotificationRequest[isNull=false, requestId=5, target=%1]")
        .arg(QLatin1String(target));
}

} // namespace

// Holds no state. It gives the table below a parameterized suite of its own, in which googletest
// runs each Case as a separate test.
class AdministratorOptionMessageTest : public testing::TestWithParam<Case> { };

TEST_P(AdministratorOptionMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// An empty text marks input that must be refused; a wrong number of items or a wrong item type is
// logged as "Wrong args". Complaints about a record come before that line: the cut SMTP record has
// 21 + 3 = 24 bytes, ends after items 0 and 1, and so is first reported as unreadable at index 2.
// A broken error item does not sink the answer: it is logged, taken for no error and written back
// as the empty item. Such rows give their output bytes last, because these differ from the input.
INSTANTIATE_TEST_SUITE_P(AdministratorOptionMessages, AdministratorOptionMessageTest,
    testing::Values(
        // Queries.
        Case { "self-registration options wanted", Type::UserSelfRegistrationOptionsRequest, int32(5),
            QStringLiteral("UserSelfRegistrationOptionsRequest[requestId()=5]") },
        Case { "SMTP options wanted", Type::SmtpServerOptionsRequest, int32(5),
            QStringLiteral("SmtpServerOptionsRequest[requestId()=5]") },
        Case { "push options wanted", Type::PushNotificationOptionsRequest, int32(5),
            QStringLiteral("PushNotificationOptionsRequest[requestId()=5]") },
        Case { "TLS options wanted of an Int64 id", Type::ServerSslOptionsRequest, int64(5), {},
            { "Wrong args: \"ArgList[Int64:5]\"" } },
        // Answers.
        Case { "self-registration options", Type::UserSelfRegistrationOptionsResponse,
            int32(5) + errorItem() + byteArray(kRegistrationBytes),
            responseText(
                "UserSelfRegistrationOptionsResponse", "m_userSelfRegistrationOptions", kRegistration.toString()) },
        Case { "SMTP options", Type::SmtpServerOptionsResponse, int32(5) + errorItem() + byteArray(kSmtpBytes),
            responseText("SmtpServerOptionsResponse", "m_smtpServerOptions", kSmtp.toString()) },
        Case { "SMTP options of two items", Type::SmtpServerOptionsResponse, int32(5) + errorItem(), {},
            { "Wrong args: \"ArgList[Int32:5, ByteArray(0)[]]\"" } },
        // A record that does not decode is not taken for the null record; no record at all is.
        Case { "SMTP options that are no record", Type::SmtpServerOptionsResponse,
            int32(5) + errorItem() + byteArray(kNoList), {},
            { "\"Cannot create ArgList from QByteArray\"",
                "Wrong args: \"ArgList[Int32:5, ByteArray(0)[], ByteArray(1)[6]]\"" } },
        Case { "push options of no record", Type::PushNotificationOptionsResponse,
            int32(5) + errorItem() + byteArray({}),
            responseText("PushNotificationOptionsResponse", "m_pushNotificationOptions",
                QStringLiteral("PushNotificationOptions[Null]")),
            { "\"Cannot read bool by index 0\"" }, int32(5) + errorItem() + byteArray(boolean(false)) },
        Case { "push options, error item that is no error", Type::PushNotificationOptionsResponse,
            int32(5) + byteArray(kNoList) + byteArray(boolean(true)),
            responseText("PushNotificationOptionsResponse", "m_pushNotificationOptions",
                PushNotificationOptions(true).toString()),
            { "Invalid serializedResponseError" }, int32(5) + errorItem() + byteArray(boolean(true)) },
        Case { "TLS options", Type::ServerSslOptionsResponse, int32(5) + errorItem() + byteArray(kSslBytes),
            responseText("ServerSslOptionsResponse", "m_serverSslOptions", kSsl.toString()) },
        // Setters: no null flag in the text.
        Case { "self-registration options set", Type::SetUserSelfRegistrationOptionsRequest,
            int32(5) + byteArray(kRegistrationBytes),
            setterText(
                "SetUserSelfRegistrationOptionsRequest", "m_userSelfRegistrationOptions", kRegistration.toString()) },
        Case { "SMTP options set", Type::SetSmtpServerOptionsRequest, int32(5) + byteArray(kSmtpBytes),
            setterText("SetSmtpServerOptionsRequest", "m_smtpServerOptions", kSmtp.toString()) },
        Case { "SMTP options set to no record", Type::SetSmtpServerOptionsRequest, int32(5) + byteArray({}),
            setterText("SetSmtpServerOptionsRequest", "m_smtpServerOptions", QStringLiteral("SmtpServerOptions[Null]")),
            { "\"Cannot read QString by index 0\"" }, int32(5) + byteArray(kNullSmtpBytes) },
        Case { "SMTP options set to a cut record", Type::SetSmtpServerOptionsRequest,
            int32(5) + byteArray(text("mail.example.org") + uint16(465)), {},
            { "\"Cannot read QString by index 2\"",
                "Wrong args: \"ArgList[Int32:5, ByteArray(24)[26, 16, 0 .. 5, -47, 1]]\"" } },
        Case { "push options set to an Int32", Type::SetPushNotificationOptionsRequest, int32(5) + byteArray(int32(1)),
            {},
            { "\"Cannot read bool by index 0\"", "Wrong args: \"ArgList[Int32:5, ByteArray(5)[6, 1, 0, 0, 0]]\"" } },
        Case { "push options set", Type::SetPushNotificationOptionsRequest, int32(5) + byteArray(boolean(true)),
            setterText("SetPushNotificationOptionsRequest", "m_pushNotificationOptions",
                PushNotificationOptions(true).toString()) },
        Case { "TLS options set with the key password", Type::SetServerSslOptionsRequest,
            int32(5) + byteArray(kSslBytes) + boolean(true),
            "SetServerSslOptionsRequest[requestId()=5, m_serverSslOptions=" + kSsl.toString()
                + ", m_changePrivateKeyPassword=true]" },
        Case { "TLS options set without the key password flag", Type::SetServerSslOptionsRequest,
            int32(5) + byteArray({}), {}, { "Wrong args: \"ArgList[Int32:5, ByteArray(0)[]]\"" } },
        // Outcomes.
        Case { "self-registration options stored", Type::SetUserSelfRegistrationOptionsResponse, int32(5) + errorItem(),
            "SetUserSelfRegistrationOptionsResponse[m_requestId=5, " + noError() + "]" },
        Case { "SMTP options stored", Type::SetSmtpServerOptionsResponse, int32(5) + errorItem(),
            "SetSmtpServerOptionsResponse[m_requestId=5, " + noError() + "]" },
        Case { "push options stored", Type::SetPushNotificationOptionsResponse, int32(5) + errorItem(),
            "SetPushNotificationOptionsResponse[m_requestId=5, " + noError() + "]" },
        Case { "TLS options stored", Type::SetServerSslOptionsResponse, int32(5) + errorItem(),
            "SetServerSslOptionsResponse[m_requestId=5, " + noError() + "]" },
        // Test notifications: any target number travels.
        Case { "test notification to all", Type::TestPushNotificationRequest, int32(5) + int32(1),
            testPushText("AllUsers") },
        Case { "test notification to target 2", Type::TestPushNotificationRequest, int32(5) + int32(2),
            testPushText("Unknown") },
        Case { "test notification to an Int8 target", Type::TestPushNotificationRequest, int32(5) + int8(0), {},
            { "Wrong args: \"ArgList[Int32:5, Int8:0]\"" } },
        Case { "test notification sent", Type::TestPushNotificationResponse, int32(5) + errorItem(),
            "TestPushNotificationResponse[m_requestId=5, " + noError() + "]" }));

// The bytes have no mark for a null record: it is written as its default values, here two false
// flags, and comes back as a non-null record with self-registration disabled. The receiver cannot
// tell the two apart.
TEST(AdministratorOptionMessagesTest, NullRecordsTravelAsTheirFullForm)
{
    const SetUserSelfRegistrationOptionsRequest request(5, UserSelfRegistrationOptions());
    EXPECT_EQ(request.toArgs().toByteArray(), int32(5) + byteArray(boolean(false) + boolean(false)));
    const SetUserSelfRegistrationOptionsRequest again
        = SetUserSelfRegistrationOptionsRequest::fromArgs(request.toArgs());
    // Stops here if reading failed, because the getters below would then describe a null message
    // and not the record that travelled.
    ASSERT_FALSE(again.isNull());
    EXPECT_FALSE(again.userSelfRegistrationOptions().isNull());
    EXPECT_FALSE(again.userSelfRegistrationOptions().isUserSelfRegistrationEnabled());
}

// Starts from an object and compares with hand-written bytes, so a mistake that reading and
// writing share cannot cancel itself out as it could in a round trip.
TEST(AdministratorOptionMessagesTest, ResponsesCarryTheirRecord)
{
    const SmtpServerOptionsResponse response(5, ResponseError(), kSmtp);
    EXPECT_EQ(response.toArgs().toByteArray(), int32(5) + errorItem() + byteArray(kSmtpBytes));
    EXPECT_EQ(response.smtpServerOptions().senderDisplayName(), QStringLiteral("Kim"));
}

// These values must travel in the bytes but stay out of toString(). The TLS checks rely on
// contains() being case-sensitive: the text holds m_changePrivateKeyPassword, whose "Key" and
// "Password" differ from "KEY" and "pass" only in case.
TEST(AdministratorOptionMessagesTest, SecretsAreNotPrinted)
{
    const QString smtp = SetSmtpServerOptionsRequest(5, kSmtp).toString();
    EXPECT_FALSE(smtp.contains(QStringLiteral("s3cret"))) << smtp.toStdString();
    const QString ssl = SetServerSslOptionsRequest(5, kSsl, true).toString();
    EXPECT_FALSE(ssl.contains(QStringLiteral("KEY"))) << ssl.toStdString();
    EXPECT_FALSE(ssl.contains(QStringLiteral("pass"))) << ssl.toStdString();
}

TEST(AdministratorOptionMessagesTest, NullTexts)
{
    // Setters print no null flag; the test notification prints its flag as a pair.
    EXPECT_EQ(SetSmtpServerOptionsRequest().toString(),
        setterText("SetSmtpServerOptionsRequest", "m_smtpServerOptions", QStringLiteral("SmtpServerOptions[Null]"), 0));
    // After the flag, a null request still prints its default values: id 0 and the target
    // SenderOnly.
    EXPECT_EQ(TestPushNotificationRequest().toString(),
        QStringLiteral("TestPushNotificationRequest[isNull=true, requestId=0, target=SenderOnly]"));
    // In a null answer the word Null takes the place of the request id and the error, but the
    // record is still printed, here as null too.
    EXPECT_EQ(SmtpServerOptionsResponse().toString(),
        QStringLiteral("SmtpServerOptionsResponse[Null, m_smtpServerOptions=SmtpServerOptions[Null]]"));
    // A null request must not claim that the key password is to be changed.
    EXPECT_FALSE(SetServerSslOptionsRequest().changePrivateKeyPassword());
}

} // namespace administrator_option_messages_test
