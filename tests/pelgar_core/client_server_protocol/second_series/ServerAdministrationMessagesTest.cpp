/*
 * Checks the messages an administrator's client exchanges with the server about crash reports,
 * directory, TLS, push, mail and self-registration options, and test e-mails. Sample options are
 * built once at the top; the rows take both the item bytes and the expected text from them, so
 * they pin the message around the options and not the options' own format. One table reads bytes
 * and writes them back, the other writes constructed messages. The last test covers what such rows
 * cannot show, namely that secrets stay out of the printed text.
 */
#include "DeleteServerCrashReportsResponse.h"
#include "DirectoryServerOptionsChangedEvent.h"
#include "DirectoryServerOptionsResponse.h"
#include "PushNotificationOptionsChangedEvent.h"
#include "SendTestEmailRequest.h"
#include "SendTestEmailResponse.h"
#include "ServerCrashReportsResponse.h"
#include "ServerSslOptionsChangedEvent.h"
#include "SetDirectoryServerOptionsRequest.h"
#include "SmtpServerOptionsChangedEvent.h"
#include "UserSelfRegistrationOptionsChangedEvent.h"

#include "MessageTesting.h"
#include "ResponseTexts.h"

namespace server_administration_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using namespace response_texts;
using Type = NetworkMessageType;

namespace {

// A short local name for the shared error with code CommonError. It is a reference, so no second
// copy exists that could differ from the one in the header.
const ResponseError& kDenied = kPermissionDenied;
// Computed during static initialization from an object of the included header. That works because
// the header defines the object above this line, so it is initialized first.
const QString kDeniedText = errorText(kDenied);

// Builds a string list item by hand, as a check on the real writer: the number 27 and the count,
// then each text as its length and its bytes. An empty list gives the 27 and a count of 0 with
// nothing after them.
QByteArray stringList(const QStringList& texts)
{
    QByteArray bytes = typed<qint32>(27, qint32(texts.size()));
    for (const QString& text : texts) {
        // The length counts UTF-8 bytes, not QString characters, and the two differ as soon as a
        // text is not ASCII. "crash-1.log\nA" has 13 bytes, so its entry takes 4 + 13 = 17.
        bytes += littleEndian<qint32>(qint32(text.toUtf8().size())) + text.toUtf8();
    }
    return bytes;
}
// Each text contains a line break. The printed message gives just the number of reports, 3, so the
// contents are checked through the written bytes alone.
const QStringList kReports { "crash-1.log\nA", "crash-2.log\nB", "crash-3.log\nC" };

// Everything is fixed except the password, so rows with and without one differ in that field
// alone. The tables pass {} for options sent out by the server and "s3cret" for the request that
// sets them.
DirectoryServerOptions directoryOptions(const QString& adminPassword)
{
    return DirectoryServerOptions(true, HostPort(QStringLiteral("ldap.example.com"), 636), true,
        QStringLiteral("cn=admin"), adminPassword, QStringLiteral("ou=people"), QStringLiteral("uid"), true, 60000,
        DirectoryFieldMapping());
}
// Certificate and key are mere header lines: the rows write, read and print them as text, and
// nothing here needs a usable key.
const ServerSslOptions kSslOptions(
    true, QStringLiteral("-----BEGIN CERTIFICATE-----"), QStringLiteral("-----BEGIN KEY-----"), QStringLiteral("pw"));
// The last two flags differ, true and false, so the reader cannot swap them without changing the
// text or the bytes.
const SmtpServerOptions kSmtpOptions(QStringLiteral("smtp.example.com"), 465, QStringLiteral("mailer"),
    QStringLiteral("pw"), QStringLiteral("noreply@example.com"), QStringLiteral("Pelgar"), true, false);

// Bytes that are no option record: a Bool item without its value.
const QByteArray kGarbled("\x01", 1);
// How a log line shows kGarbled: one byte with the value 1. It has to be changed together with the
// bytes above.
const QString kGarbledList = QStringLiteral("ByteArray(1)[1]");

} // namespace

// Two fixtures, since gtest binds each to one parameter type: Case rows start from bytes, Built
// rows from a message.
class ServerAdministrationMessageTest : public testing::TestWithParam<Case> { };
class BuiltServerAdministrationMessageTest : public testing::TestWithParam<Built> { };

// Runs once per row. A row with an empty text expects the body to be refused, and its log list
// says why. Broken options give two lines, first from the reader of the options and then from the
// message; a missing or wrongly typed item gives "Wrong args" alone.
TEST_P(ServerAdministrationMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// Options travel as a ByteArray item with their own items inside. Empty directory options are
// accepted and print [Null], while kGarbled makes the whole message fail. Empty push options log
// the missing Bool, yet they read and go back out as a Bool of false; an Int32 in place of that
// Bool logs the same line but is refused. SendTestEmailResponse carries a String and no error
// item, so "No route." appears in m_errorText while the error prints as on success.
// ServerCrashReportsResponse has no error item either and prints its error twice.
INSTANTIATE_TEST_SUITE_P(ServerAdministrationMessages, ServerAdministrationMessageTest,
    testing::Values(
        // Crash reports.
        Case { "crash reports wanted", Type::ServerCrashReportsRequest, int32(5) + int32(10),
            QStringLiteral("ServerCrashReportsRequest[requestId()=5, m_limit=10]") },
        Case { "crash reports wanted without a limit", Type::ServerCrashReportsRequest, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        Case { "crash reports", Type::ServerCrashReportsResponse, int32(5) + stringList(kReports),
            responseText("ServerCrashReportsResponse", noError(),
                ", error()=ResponseError[m_errorCode.name()=NoError, m_errorText=], "
                "m_crashReports.size()=3") },
        Case { "crash reports as one text", Type::ServerCrashReportsResponse, int32(5) + string(QStringLiteral("r")),
            {}, { "Wrong args: \"ArgList[Int32:5, String[r]]\"" } },
        Case { "delete crash reports", Type::DeleteServerCrashReportsRequest, int32(5),
            QStringLiteral("DeleteServerCrashReportsRequest[requestId()=5]") },
        Case { "crash reports deleted", Type::DeleteServerCrashReportsResponse, int32(5) + errorItem(kDenied),
            responseText("DeleteServerCrashReportsResponse", kDeniedText) },
        // Directory server.
        Case { "directory options wanted", Type::DirectoryServerOptionsRequest, int32(5),
            QStringLiteral("DirectoryServerOptionsRequest[requestId()=5]") },
        Case { "directory options wanted without an id", Type::DirectoryServerOptionsRequest, QByteArray(), {},
            { "Wrong args: \"ArgList[]\"" } },
        Case { "directory options", Type::DirectoryServerOptionsResponse,
            int32(5) + errorItem() + byteArray(directoryOptions({}).toByteArray()),
            responseText("DirectoryServerOptionsResponse", noError(),
                ", m_directoryServerOptions=" + directoryOptions({}).toString()) },
        Case { "no directory options", Type::DirectoryServerOptionsResponse,
            int32(5) + errorItem(kDenied) + byteArray({}),
            responseText("DirectoryServerOptionsResponse", kDeniedText,
                QStringLiteral(", m_directoryServerOptions=DirectoryServerOptions[Null]")) },
        Case { "garbled directory options", Type::DirectoryServerOptionsResponse,
            int32(5) + errorItem() + byteArray(kGarbled), {},
            { "\"Cannot create ArgList from QByteArray\"",
                "Wrong args: \"ArgList[Int32:5, ByteArray(0)[], " + kGarbledList + "]\"" } },
        Case { "set directory options", Type::SetDirectoryServerOptionsRequest,
            int32(5) + byteArray(directoryOptions(QStringLiteral("s3cret")).toByteArray()) + boolean(true),
            "SetDirectoryServerOptionsRequest[requestId()=5, m_directoryServerOptions="
                + directoryOptions(QStringLiteral("s3cret")).toString() + ", m_changeAdminPassword=true]" },
        Case { "set null directory options", Type::SetDirectoryServerOptionsRequest,
            int32(5) + byteArray({}) + boolean(false),
            QStringLiteral("SetDirectoryServerOptionsRequest[requestId()=5, "
                           "m_directoryServerOptions=DirectoryServerOptions[Null], "
                           "m_changeAdminPassword=false]") },
        Case { "set directory options without the flag", Type::SetDirectoryServerOptionsRequest,
            int32(5) + byteArray({}), {}, { "Wrong args: \"ArgList[Int32:5, ByteArray(0)[]]\"" } },
        Case { "set garbled directory options", Type::SetDirectoryServerOptionsRequest,
            int32(5) + byteArray(kGarbled) + boolean(true), {},
            { "\"Cannot create ArgList from QByteArray\"",
                "Wrong args: \"ArgList[Int32:5, " + kGarbledList + ", Bool:true]\"" } },
        Case { "directory options set", Type::SetDirectoryServerOptionsResponse, int32(5) + errorItem(),
            responseText("SetDirectoryServerOptionsResponse", noError()) },
        // Change events.
        Case { "directory options changed", Type::DirectoryServerOptionsChangedEvent,
            byteArray(directoryOptions({}).toByteArray()),
            "DirectoryServerOptionsChangedEvent[m_directoryServerOptions=" + directoryOptions({}).toString() + "]" },
        Case { "directory options changed to garbage", Type::DirectoryServerOptionsChangedEvent, byteArray(kGarbled),
            {}, { "\"Cannot create ArgList from QByteArray\"", "Wrong args: \"ArgList[" + kGarbledList + "]\"" } },
        Case { "tls options changed", Type::ServerSslOptionsChangedEvent, byteArray(kSslOptions.toByteArray()),
            "ServerSslOptionsChangedEvent[m_serverSslOptions=" + kSslOptions.toString() + "]" },
        Case { "push options changed", Type::PushNotificationOptionsChangedEvent, byteArray(boolean(true)),
            QStringLiteral("PushNotificationOptionsChangedEvent[m_pushNotificationOptions="
                           "PushNotificationOptions[m_isPushNotificationsEnabled=true]]") },
        Case { "push options changed, empty", Type::PushNotificationOptionsChangedEvent, byteArray({}),
            QStringLiteral("PushNotificationOptionsChangedEvent[m_pushNotificationOptions="
                           "PushNotificationOptions[Null]]"),
            { "\"Cannot read bool by index 0\"" }, byteArray(boolean(false)) },
        Case { "push options changed as a number", Type::PushNotificationOptionsChangedEvent, int32(1), {},
            { "Wrong args: \"ArgList[Int32:1]\"" } },
        Case { "push options changed to another item", Type::PushNotificationOptionsChangedEvent, byteArray(int32(1)),
            {}, { "\"Cannot read bool by index 0\"", "Wrong args: \"ArgList[ByteArray(5)[6, 1, 0, 0, 0]]\"" } },
        Case { "smtp options changed", Type::SmtpServerOptionsChangedEvent, byteArray(kSmtpOptions.toByteArray()),
            "SmtpServerOptionsChangedEvent[m_smtpServerOptions=" + kSmtpOptions.toString() + "]" },
        Case { "self-registration options changed", Type::UserSelfRegistrationOptionsChangedEvent,
            byteArray(UserSelfRegistrationOptions(true, false).toByteArray()),
            "UserSelfRegistrationOptionsChangedEvent[m_userSelfRegistrationOptions="
                + UserSelfRegistrationOptions(true, false).toString() + "]" },
        // Test e-mail.
        Case { "test e-mail", Type::SendTestEmailRequest, int32(5) + string(QStringLiteral("admin@example.com")),
            QStringLiteral("SendTestEmailRequest[requestId()=5, m_recipientEmailAddress=admin@example.com]") },
        Case { "test e-mail without the address", Type::SendTestEmailRequest, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        Case { "test e-mail sent", Type::SendTestEmailResponse, int32(5) + string({}),
            responseText("SendTestEmailResponse", noError(), QStringLiteral(", m_errorText=")) },
        Case { "test e-mail failed", Type::SendTestEmailResponse, int32(5) + string(QStringLiteral("No route.")),
            responseText("SendTestEmailResponse", noError(), QStringLiteral(", m_errorText=No route.")) }));

// Covers the direction the first table cannot: the bytes of a message made through its
// constructor, with no reader involved.
TEST_P(BuiltServerAdministrationMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// A default ResponseError is written as an empty ByteArray, which the first row with directory
// options spells out in place of errorItem(). Null messages write a full set of items: the request
// id as 0, the address as an empty String, the options as empty bytes and the flag as false. The
// null self-registration event prints [Null], but its bytes are those of default options, so its
// item is not left out.
INSTANTIATE_TEST_SUITE_P(ServerAdministrationMessages, BuiltServerAdministrationMessageTest,
    testing::Values(
        Built { "crash reports", make<ServerCrashReportsResponse>(5, kReports), int32(5) + stringList(kReports),
            responseText("ServerCrashReportsResponse", noError(),
                ", error()=ResponseError[m_errorCode.name()=NoError, m_errorText=], "
                "m_crashReports.size()=3") },
        Built { "directory options", make<DirectoryServerOptionsResponse>(5, ResponseError(), directoryOptions({})),
            int32(5) + byteArray({}) + byteArray(directoryOptions({}).toByteArray()),
            responseText("DirectoryServerOptionsResponse", noError(),
                ", m_directoryServerOptions=" + directoryOptions({}).toString()) },
        Built { "crash reports not deleted", make<DeleteServerCrashReportsResponse>(5, kDenied),
            int32(5) + errorItem(kDenied), responseText("DeleteServerCrashReportsResponse", kDeniedText) },
        Built { "test e-mail sent", make<SendTestEmailResponse>(5, QString()), int32(5) + string({}),
            responseText("SendTestEmailResponse", noError(), QStringLiteral(", m_errorText=")) },
        Built { "push options changed", make<PushNotificationOptionsChangedEvent>(PushNotificationOptions(false)),
            byteArray(boolean(false)),
            QStringLiteral("PushNotificationOptionsChangedEvent[m_pushNotificationOptions="
                           "PushNotificationOptions[m_isPushNotificationsEnabled=false]]") },
        // These two print their members even when null.
        Built { "null test e-mail request", make<SendTestEmailRequest>(), int32(0) + string({}),
            QStringLiteral("SendTestEmailRequest[requestId()=0, m_recipientEmailAddress=]") },
        Built { "null set directory options request", make<SetDirectoryServerOptionsRequest>(),
            int32(0) + byteArray({}) + boolean(false),
            QStringLiteral("SetDirectoryServerOptionsRequest[requestId()=0, "
                           "m_directoryServerOptions=DirectoryServerOptions[Null], "
                           "m_changeAdminPassword=false]") },
        Built { "null self-registration event", make<UserSelfRegistrationOptionsChangedEvent>(),
            byteArray(UserSelfRegistrationOptions().toByteArray()),
            QStringLiteral("UserSelfRegistrationOptionsChangedEvent[Null]") }));

// Change events go to every administrator's connections and into logs: passwords and keys
// show by their size only.
TEST(ServerAdministrationMessagesTest, SecretsPrintBySizeOnly)
{
    // The rows above take their expected text from toString() of the options, so a password
    // printed there would match itself and pass. This test therefore searches the text for the
    // password. The value differs from the other sample fields, so a hit can come from nothing but
    // the password.
    const DirectoryServerOptionsChangedEvent directory(directoryOptions(QStringLiteral("s3cret-bind")));
    EXPECT_FALSE(directory.toString().contains(QStringLiteral("s3cret-bind")));
    // The key and its password are different texts and are searched for one by one, so a failure
    // tells which of them was printed. The certificate is not a secret and is not searched for.
    const ServerSslOptionsChangedEvent ssl(
        ServerSslOptions(true, QStringLiteral("CERT"), QStringLiteral("KEY-MATERIAL"), QStringLiteral("key-password")));
    EXPECT_FALSE(ssl.toString().contains(QStringLiteral("KEY-MATERIAL")));
    EXPECT_FALSE(ssl.toString().contains(QStringLiteral("key-password")));
    // Uses its own password and not the "pw" of kSmtpOptions: a text as short as that could turn
    // up by chance inside a member name or another value.
    const SmtpServerOptionsChangedEvent smtp(
        SmtpServerOptions(QStringLiteral("smtp.example.com"), 465, QStringLiteral("mailer"),
            QStringLiteral("smtp-password"), QStringLiteral("a@example.com"), QString(), true, false));
    // The search is for the complete password, and the default comparison is case-sensitive.
    EXPECT_FALSE(smtp.toString().contains(QStringLiteral("smtp-password")));
}

} // namespace server_administration_messages_test
