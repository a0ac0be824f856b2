// Self-registration, its mailed codes and the administrators' test mail against the real
// executable, spoken by the raw client from the byte forms, with a real SMTP server on 127.0.0.1
// whose certificate the server verifies against a CA that the test made and names to it.
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerPropertyEngine.h"
#include "ServerStorage.h"
#include "SmtpServerOptions.h"
#include "SmtpTestPeers.h"
#include "TestEnvironment.h"
#include "TestPeerSupport.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSelfRegistrationOptions.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace email_end_to_end_test {

using namespace raw_protocol;

// Message types are spelled out as numbers, so the test holds the server to the byte form itself.
// Each answer's type is its request's plus one, for example 212 and 213.
constexpr quint16 kIsUserNameAvailableRequest = 212;
constexpr quint16 kIsUserNameAvailableResponse = 213;
constexpr quint16 kSendTestEmailRequest = 341;
constexpr quint16 kSendTestEmailResponse = 342;
constexpr quint16 kRequirementsRequest = 348;
constexpr quint16 kRequirementsResponse = 349;
constexpr quint16 kSelfRegistrationRequest = 350;
constexpr quint16 kSelfRegistrationResponse = 351;
constexpr quint16 kSendCodeRequest = 352;
constexpr quint16 kSendCodeResponse = 353;
constexpr quint16 kCheckCodeRequest = 354;
constexpr quint16 kCheckCodeResponse = 355;

// The SMTP name and password go both to the test SMTP server and into the pelgar server's stored
// options, so authentication succeeds unless a test passes a different password to MailingServer.
const QString kAdminPassword = QStringLiteral("Secret-1");
const QString kSmtpUser = QStringLiteral("mailer");
const QString kSmtpPassword = QStringLiteral("s3cret");

// The SMTP server's certificate and the CA file named to the server process both come from here.
// They have to share one authority, or the certificate check would fail before any mail is sent.
const TestCertificateAuthority& authority()
{
    return TestCertificateAuthority::instance(QStringLiteral("Pelgar E-mail Test CA"));
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    // Listening on port 0 lets the system choose a free port. The number is read before the local
    // QTcpServer is destroyed, and its destruction closes the port again, so a later connection
    // finds no listener.
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    return server.serverPort();
}

// The server over a storage with an administrator, self-registration open, and SMTP options
// for the port; it trusts the test CA.
struct MailingServer {
    // The steps are ordered: the storage is filled first, then the environment is set, then the
    // process starts and reads both. A failed start leaves port at 0. A constructor cannot use
    // ASSERT, which returns from the function, so the tests check the port themselves.
    MailingServer(quint16 smtpPort, bool isVerificationRequired, const QString& smtpPassword = kSmtpPassword)
    {
        const QString storageDir = test_support::makeScratchDir("email-e2e") + QStringLiteral("/storage");
        prepareServerStorage(storageDir, [&](Engine& engine) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            engine.userEngine()->createUser(User(engine.userEngine()->nextUserId(), QStringLiteral("admin"),
                User::passwordHashFromPassword(kAdminPassword), UserStatus::Active, true, UserProperties(), now, now));
            engine.serverPropertyEngine()->setUserSelfRegistrationOptions(
                UserSelfRegistrationOptions(true, isVerificationRequired));
            engine.serverPropertyEngine()->setSmtpServerOptions(SmtpServerOptions(QStringLiteral("127.0.0.1"), smtpPort,
                kSmtpUser, smtpPassword, QStringLiteral("pelgar@example.org"), QString(), false, false));
        });
        // OpenSSL takes its default CA file from this variable. A process gets its environment
        // when it starts, so this must come before startListening.
        process.setEnvironmentVariable(QStringLiteral("SSL_CERT_FILE"), authority().caCertificatePath);
        port = process.startListening(storageDir);
        EXPECT_NE(port, 0) << process.output().toStdString();
    }

    ServerProcess process;
    quint16 port = 0;
};

// A real SMTP server, and the server mailing its codes there with verification required.
struct VerifyingServer {
    VerifyingServer()
        : smtp(TestSmtpServer::StartTls, authority(), kSmtpUser, kSmtpPassword)
        , mailing(smtp.port(), true)
    {
    }

    bool isUp() const { return smtp.port() != 0 && mailing.port != 0; }

    // The order of these two matters: members are built as declared, so smtp has its port when
    // mailing is given it. They are destroyed in reverse, so the SMTP server outlives the process
    // that mails to it.
    TestSmtpServer smtp;
    MailingServer mailing;
};

// A connection before login.
struct Visitor {
    explicit Visitor(quint16 port)
        : client(port)
    {
        // The handshake takes id 1, so the first request() carries 2 and every later one the next
        // number.
        handshake(client, ++requestId, port);
    }

    // The items of a request, its id first.
    Items request() { return Items().int32(++requestId); }

    // Sends one request and waits for the first message of the answer's type; the id in it is not
    // compared. On a time-out the failure is recorded and an empty optional returned, so the test
    // goes on to its own comparison.
    std::optional<Message> ask(quint16 type, const Items& body, quint16 responseType, int timeoutMs = kGenerousWaitMs)
    {
        client.send(type, body);
        std::optional<Message> response = client.waitFor(responseType, timeoutMs);
        EXPECT_TRUE(response.has_value()) << "no answer of type " << responseType;
        return response;
    }

    Client client;
    qint32 requestId = 0;
};

// The code a verification mail carries; empty, and a failure, when it carries none.
QString mailedCode(const TestSmtpServer::Mail& mail)
{
    // The line end right after the group makes the length exact: a code of 17 digits would not
    // match, nor would one with upper-case letters.
    static const QRegularExpression codePattern(QStringLiteral("Your verification code is: ([0-9a-f]{16})\r\n"));
    const QRegularExpressionMatch match = codePattern.match(QString::fromUtf8(mail.content));
    EXPECT_TRUE(match.hasMatch()) << mail.content.toStdString();
    return match.captured(1);
}

// The items of an answer as plain values, to compare in one go. The first is the request id, which
// is why callers compare from mid(1). A missing answer gives an empty list, so the comparison
// fails instead of reading an empty optional.
QList<QVariant> values(const std::optional<Message>& message)
{
    QList<QVariant> list;
    if (message) {
        for (const Item& item : message->items) {
            list.append(item.value);
        }
    }
    return list;
}

TEST(EmailEndToEndTest, SelfRegistrationWithAMailedCodeAndTheTestMail)
{
    VerifyingServer server;
    ASSERT_TRUE(server.isUp());
    const TestSmtpServer& smtp = server.smtp;
    Visitor visitor(server.mailing.port);

    const auto requirements = values(visitor.ask(kRequirementsRequest, visitor.request(), kRequirementsResponse));
    // Self-registration is open, and verification is required; the second follows the flag given
    // to MailingServer.
    EXPECT_EQ(requirements.mid(1), (QList<QVariant> { true, true }));
    EXPECT_EQ(
        values(visitor.ask(kIsUserNameAvailableRequest, visitor.request().string("anna"), kIsUserNameAvailableResponse))
            .mid(1),
        QList<QVariant> { true });

    // The answer comes only after the exchange with the SMTP server, hence the explicit 30 s.
    const auto sent = values(visitor.ask(
        kSendCodeRequest, visitor.request().string("anna").string("anna@example.org"), kSendCodeResponse, 30000));
    EXPECT_EQ(sent.mid(1), (QList<QVariant> { 0, QString() }));
    ASSERT_TRUE(smtp.waitForMails(1));
    const TestSmtpServer::Mail mail = smtp.mails().first();
    EXPECT_EQ(mail.rcptTos, QStringList { "anna@example.org" });
    const QString code = mailedCode(mail);
    ASSERT_FALSE(code.isEmpty());

    // Checking does not use the code up: the same one registers the account below.
    EXPECT_EQ(values(visitor.ask(kCheckCodeRequest,
                         visitor.request().string("anna").string("anna@example.org").string(code), kCheckCodeResponse))
                  .mid(1),
        QList<QVariant> { true });
    // A code of the right form that was not the one mailed is refused with 4. The refusal costs
    // neither the name nor the real code, as the next request succeeds with both.
    EXPECT_EQ(values(visitor.ask(kSelfRegistrationRequest,
                         visitor.request()
                             .string("anna")
                             .string("Anna-pw")
                             .string("anna@example.org")
                             .string("0000000000000000"),
                         kSelfRegistrationResponse))
                  .mid(1),
        QList<QVariant> { 4 });
    EXPECT_EQ(values(visitor.ask(kSelfRegistrationRequest,
                         visitor.request().string("anna").string("Anna-pw").string("anna@example.org").string(code),
                         kSelfRegistrationResponse))
                  .mid(1),
        QList<QVariant> { 0 });
    LoggedInClient anna(server.mailing.port, "anna", "Anna-pw");

    LoggedInClient admin(server.mailing.port, "admin", kAdminPassword);
    admin.send(kSendTestEmailRequest, admin.request().string("admin@example.org"));
    const auto testMail = values(admin.expect(kSendTestEmailResponse));
    // An empty text means the mail was sent; a failure puts its reason here, as expectFailures
    // shows.
    EXPECT_EQ(testMail.mid(1), QList<QVariant> { QString() });
    ASSERT_TRUE(smtp.waitForMails(2));
    // The subject travels as a base64 encoded word, so the raw content is searched for that form
    // and not for the readable text. The mail at index 0 is the verification code.
    EXPECT_TRUE(smtp.mails().at(1).content.contains(
        "Subject: =?UTF-8?B?" + QByteArray("Test Email from Pelgar server").toBase64() + "?="));
}

// Anybody may ask before login, so one address gets one code a minute: asking again at once is
// refused before anything is mailed, and the code already mailed still verifies.
TEST(EmailEndToEndTest, ASecondCodeForTheSameAddressWithinAMinuteIsRefused)
{
    VerifyingServer server;
    ASSERT_TRUE(server.isUp());
    const TestSmtpServer& smtp = server.smtp;
    Visitor visitor(server.mailing.port);
    const auto askCode = [&] {
        return values(visitor.ask(
            kSendCodeRequest, visitor.request().string("anna").string("anna@example.org"), kSendCodeResponse, 30000));
    };

    EXPECT_EQ(askCode().mid(1), (QList<QVariant> { 0, QString() }));
    ASSERT_TRUE(smtp.waitForMails(1));
    const QString code = mailedCode(smtp.mails().first());
    ASSERT_FALSE(code.isEmpty());

    EXPECT_EQ(askCode().mid(1),
        (QList<QVariant> { 8, QStringLiteral("Too many verification codes requested, try again later") }));
    // A code that goes out is answered only once the SMTP server has taken it: none went.
    EXPECT_EQ(smtp.mails().size(), 1);
    EXPECT_EQ(values(visitor.ask(kCheckCodeRequest,
                         visitor.request().string("anna").string("anna@example.org").string(code), kCheckCodeResponse))
                  .mid(1),
        QList<QVariant> { true });
}

TEST(EmailEndToEndTest, SelfRegistrationWithoutVerificationMailsNothing)
{
    // Nothing listens on the SMTP port, so an attempt to mail would show up as the connection
    // failure 7 that SmtpServerDown expects. The answer 2 below therefore comes from a refusal
    // without mailing.
    MailingServer server(closedPort(), false);
    ASSERT_NE(server.port, 0);
    Visitor visitor(server.port);
    EXPECT_EQ(values(visitor.ask(kRequirementsRequest, visitor.request(), kRequirementsResponse)).mid(1),
        (QList<QVariant> { true, false }));
    EXPECT_EQ(values(visitor.ask(
                         kSendCodeRequest, visitor.request().string("bo").string("bo@example.org"), kSendCodeResponse))
                  .mid(1),
        (QList<QVariant> { 2, QString() }));
    // Without verification the address and the code may both be empty.
    EXPECT_EQ(
        values(visitor.ask(kSelfRegistrationRequest,
                   visitor.request().string("bo").string("Bo-pw").string("").string(""), kSelfRegistrationResponse))
            .mid(1),
        QList<QVariant> { 0 });
    LoggedInClient bo(server.port, "bo", "Bo-pw");
}

// Each failure answers the code request and the test mail; both are asked at once.
void expectFailures(
    quint16 smtpPort, const QString& smtpPassword, const QList<QVariant>& codeAnswer, const QString& testMailAnswer)
{
    // Verification is required here, since otherwise the code request would be refused with 2
    // before reaching the SMTP server.
    MailingServer server(smtpPort, true, smtpPassword);
    ASSERT_NE(server.port, 0);
    LoggedInClient admin(server.port, "admin", kAdminPassword);
    // Sent without waiting, so the test mail is under way while the visitor's request is asked and
    // awaited.
    admin.send(kSendTestEmailRequest, admin.request().string("admin@example.org"));
    Visitor visitor(server.port);
    EXPECT_EQ(values(visitor.ask(kSendCodeRequest, visitor.request().string("cy").string("cy@example.org"),
                         kSendCodeResponse, 40000))
                  .mid(1),
        codeAnswer);
    // The test mail is answered within 30 s.
    ASSERT_TRUE(runUntil([&] { return admin.hasReceived(kSendTestEmailResponse); }, kGenerousWaitMs));
    EXPECT_EQ(values(admin.expect(kSendTestEmailResponse)).mid(1), QList<QVariant> { testMailAnswer });
}

TEST(EmailEndToEndTest, RefusedAuthentication)
{
    // The peer expects kSmtpPassword while the server is configured with another. The connection
    // itself works, so the code request gets 6 with the client's error text, not the 7 with an
    // empty text of a failed connection.
    TestSmtpServer smtp(TestSmtpServer::StartTls, authority(), kSmtpUser, kSmtpPassword);
    ASSERT_NE(smtp.port(), 0);
    expectFailures(smtp.port(), "wrong", { 6, QStringLiteral("SmtpClient::ErrorCode: 2") },
        QStringLiteral("Authentication to SMTP server failed"));
}

TEST(EmailEndToEndTest, SmtpServerDown)
{
    expectFailures(closedPort(), kSmtpPassword, { 7, QString() }, QStringLiteral("Connection to SMTP server failed"));
}

TEST(EmailEndToEndTest, SilentSmtpServerTimesOut)
{
    // A peer that never answers must end in the same two answers as a closed port, only later; the
    // 40 s wait in expectFailures leaves room for that.
    ScriptedSmtpPeer silent({}, ScriptedSmtpPeer::kNoAnswer);
    expectFailures(silent.port(), kSmtpPassword, { 7, QString() }, QStringLiteral("Connection to SMTP server failed"));
}

} // namespace email_end_to_end_test
