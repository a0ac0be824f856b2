// Self-registration before login, its mailed codes, and the administrators' test mail, with the
// handlers in process and real SMTP servers on 127.0.0.1.
#include "HandlerTestFixture.h"

#include "CheckEmailAddressVerificationCodeRequest.h"
#include "CheckEmailAddressVerificationCodeResponse.h"
#include "EmailAddressVerificationDataPool.h"
#include "IsUserNameAvailableRequest.h"
#include "IsUserNameAvailableResponse.h"
#include "OpenFilesHeadroom.h"
#include "SendEmailAddressVerificationCodeRequest.h"
#include "SendEmailAddressVerificationCodeResponse.h"
#include "SendTestEmailRequest.h"
#include "SendTestEmailResponse.h"
#include "SmtpServerOptions.h"
#include "SmtpTestPeers.h"
#include "TestPeerSupport.h"
#include "UserSelfRegistrationOptions.h"
#include "UserSelfRegistrationRequest.h"
#include "UserSelfRegistrationRequirementsRequest.h"
#include "UserSelfRegistrationRequirementsResponse.h"
#include "UserSelfRegistrationResponse.h"

#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

namespace self_registration_test {

using namespace client_server_protocol;
using network_message_processor_impl::EmailAddressVerificationData;
using network_message_processor_impl::EmailAddressVerificationDataPool;
using network_message_processor_impl::VerificationCodeRateLimit;
using CodeError = SendEmailAddressVerificationCodeError;
using RegistrationError = UserSelfRegistrationError;

// Passed where other requests give a user's id. The fixture creates users 3 and 4 itself, so 0
// matches neither of them.
constexpr qint64 kBeforeLogin = 0;
constexpr qint64 kAdmin = 3;
const QString kSmtpUser = QStringLiteral("mailer");
const QString kSmtpPassword = QStringLiteral("s3cret");

// Fixture with an administrator (id 3) and an ordinary user "taken" (id 4) who owns an e-mail
// address. The helpers change the stored registration and SMTP options and then end the turn, so a
// test sets the options first and sends its requests afterwards. A test that needs working TLS
// calls startSmtpServer() before setSmtp(), because the port comes from the running server.
class SelfRegistrationTest : public handler_test::HandlerTest {
protected:
    void SetUp() override
    {
        // The base class goes first: the lines below already use m_engine.
        HandlerTest::SetUp();
        addUser(kAdmin, true);
        UserProperties properties;
        // Mixed case on purpose: CodeRequestPreconditions asks for the same address in other
        // letters and expects it to count as in use.
        properties.setEmailAddress(QStringLiteral("First@Example.org"));
        m_engine->userEngine()->createUser(User(
            4, QStringLiteral("taken"), QStringLiteral("hash"), UserStatus::Active, false, properties, 1000, 1000));
        endTurn();
    }

    void TearDown() override
    {
        // The default TLS configuration belongs to the whole process, so the test authority would
        // stay trusted in later tests if it were not put back. A null m_originalTls means that
        // startSmtpServer() has not replaced it and there is nothing to restore.
        if (!m_originalTls.isNull()) {
            QSslConfiguration::setDefaultConfiguration(m_originalTls);
        }
        HandlerTest::TearDown();
    }

    // The two switches are independent: verification can be required while registration is closed,
    // and the tests go through such combinations too.
    void setRegistration(bool isOpen, bool isVerified)
    {
        m_engine->serverPropertyEngine()->setUserSelfRegistrationOptions(
            UserSelfRegistrationOptions(isOpen, isVerified));
        endTurn();
    }

    // The defaults give the credentials that startSmtpServer() accepts, an empty display name and
    // a connection that does not begin with TLS. A test passes another password, or an isSmtps
    // that does not fit the server, to make the mailing fail.
    void setSmtp(quint16 port, const QString& password = kSmtpPassword, const QString& senderName = QString(),
        bool isSmtps = false)
    {
        m_engine->serverPropertyEngine()->setSmtpServerOptions(SmtpServerOptions(QStringLiteral("127.0.0.1"), port,
            kSmtpUser, password, QStringLiteral("server@example.org"), senderName, isSmtps, true));
        endTurn();
    }

    // A real server that the SMTP client trusts.
    std::unique_ptr<TestSmtpServer> startSmtpServer(TestSmtpServer::Mode mode = TestSmtpServer::StartTls)
    {
        const TestCertificateAuthority& authority
            = TestCertificateAuthority::instance(QStringLiteral("Self-registration Test CA"));
        // Done once per test. On a second call the default is already the trusting configuration;
        // saving that as the original would make TearDown() restore the wrong one.
        if (m_originalTls.isNull()) {
            m_originalTls = QSslConfiguration::defaultConfiguration();
            QSslConfiguration trusting = m_originalTls;
            // The authority is added to a copy of the defaults, so the certificates trusted before
            // remain. New QSslSocket connections take up the default configuration, which is why
            // it is set before any mail is sent.
            trusting.addCaCertificate(authority.caCertificate);
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        auto server = std::make_unique<TestSmtpServer>(mode, authority, kSmtpUser, kSmtpPassword);
        // Port 0 would mean that the server is not listening, and the failures that follow in the
        // test would be hard to read without this check.
        EXPECT_NE(server->port(), 0);
        return server;
    }

    // The answer carries the outcome of the mailing, so it can come only after the SMTP exchange
    // has ended; hence the explicit 30000, which the plain checks in this file do without.
    SendEmailAddressVerificationCodeResponse requestCode(const QString& userName, const QString& address)
    {
        return answer<SendEmailAddressVerificationCodeResponse>(
            SendEmailAddressVerificationCodeRequest(7, userName, address), kBeforeLogin, 30000);
    }

    // The pool is looked up by its owner, so asking with the server yields the one its handlers
    // fill. Tests can therefore see which codes a request has left behind.
    EmailAddressVerificationDataPool* pool() { return EmailAddressVerificationDataPool::instance(m_server.get()); }

    // Null until startSmtpServer() replaces the process-wide default; TearDown() uses that as the
    // sign of whether to restore it.
    QSslConfiguration m_originalTls;
    // Milliseconds on the code rate limit's clock, where a test puts it.
    qint64 m_limitClockMs = 1000000;
};

TEST_F(SelfRegistrationTest, RequirementsAndNameChecks)
{
    // All four combinations, so that neither flag can be answered from the other, and the
    // requirements are reported even while registration is closed.
    for (const bool isOpen : { false, true }) {
        for (const bool isVerified : { false, true }) {
            setRegistration(isOpen, isVerified);
            const auto requirements = answer<UserSelfRegistrationRequirementsResponse>(
                UserSelfRegistrationRequirementsRequest(5), kBeforeLogin);
            EXPECT_EQ(requirements.isUserSelfRegistrationEnabled(), isOpen);
            EXPECT_EQ(requirements.isEmailVerificationRequired(), isVerified);
        }
    }
    // Names are compared with case, so "Taken" is free although "taken" exists. 128 characters is
    // the longest name accepted and 129 the first refused; an empty name and one with a space are
    // refused as well.
    const struct {
        QString name;
        bool isAvailable;
    } names[] = {
        { "free", true },
        { "taken", false },
        { "Taken", true },
        { QString(), false },
        { QString(128, 'a'), true },
        { QString(129, 'a'), false },
        { "with space", false },
    };
    // The loop above ends with registration open. Closing it here shows that the name check
    // answers in the same way when nobody can register.
    setRegistration(false, false);
    for (const auto& n : names) {
        EXPECT_EQ(answer<IsUserNameAvailableResponse>(IsUserNameAvailableRequest(5, n.name), kBeforeLogin)
                      .isUserNameAvailable(),
            n.isAvailable)
            << n.name.toStdString();
    }
}

TEST_F(SelfRegistrationTest, RegistrationChecksInOrderWithoutVerification)
{
    // Several rows break more than one rule, and the expected error shows which check comes first:
    // closed registration before the name, the name before the password. The last two rows are the
    // same request: the first creates "newbie", so the second finds the name taken. The rows
    // therefore cannot be reordered freely.
    const struct {
        bool isOpen;
        QString name;
        QString password;
        RegistrationError::Value expected;
    } cases[] = {
        { false, "taken", QString(), RegistrationError::UserSelfRegistrationDisabled },
        { true, "taken", "bad password", RegistrationError::InvalidUserName },
        { true, "with space", "pw", RegistrationError::InvalidUserName },
        { true, QString(129, 'a'), "pw", RegistrationError::InvalidUserName },
        { true, "newbie", "with space", RegistrationError::InvalidPassword },
        { true, "newbie", QString::fromUtf8("pässword"), RegistrationError::InvalidPassword },
        { true, "newbie", "p", RegistrationError::NoError },
        { true, "newbie", "p", RegistrationError::InvalidUserName },
    };
    for (const auto& c : cases) {
        setRegistration(c.isOpen, false);
        // With verification off, the address and the code are not looked at: "ignored" is neither
        // a valid address nor a mailed code, and registration still succeeds.
        const auto response = answer<UserSelfRegistrationResponse>(
            UserSelfRegistrationRequest(5, c.name, c.password, "ignored", "ignored"), kBeforeLogin);
        EXPECT_EQ(response.userSelfRegistrationError().value(), c.expected) << c.name.toStdString();
    }
    endTurn();
    const User created = m_engine->userEngine()->userByUserName("newbie");
    ASSERT_FALSE(created.isNull());
    EXPECT_EQ(created.status(), UserStatus::Active);
    EXPECT_FALSE(created.isAdmin());
    // An address nobody has verified is not stored with the new user, though the request carried
    // one.
    EXPECT_TRUE(created.properties().emailAddresses().isEmpty());
    EXPECT_EQ(created.passwordHash(), User::passwordHashFromPassword("p"));
}

TEST_F(SelfRegistrationTest, CodeRequestPreconditions)
{
    // The third row has both a name and an address in use and expects the name error, so the name
    // is checked before the address. In the fourth row the address differs from the stored one in
    // case alone and still counts as in use, unlike user names, which are compared with case.
    const struct {
        bool isOpen;
        bool isVerified;
        QString name;
        QString address;
        CodeError::Value expected;
    } cases[] = {
        { false, true, "anna", "anna@example.org", CodeError::UserSelfRegistrationDisabled },
        { true, false, "anna", "anna@example.org", CodeError::EmailAddressVerificationDisabled },
        { true, true, "taken", "first@example.org", CodeError::UsernameIsAlreadyInUse },
        { true, true, "anna", "FIRST@example.ORG", CodeError::EmailAddressIsAlreadyInUse },
        // Before anything is stored or sent: texts that would become SMTP commands or headers.
        { true, true, "anna", "anna@example.org>\r\nRCPT TO:<victim@example.org", CodeError::UnspecifiedError },
        { true, true, "anna", "<anna@example.org", CodeError::UnspecifiedError },
        { true, true, "anna\r\nBcc: victim@example.org", "anna@example.org", CodeError::UnspecifiedError },
    };
    // No test server stands behind this port. A request that wrongly got as far as mailing would
    // show up as EmailSendingError instead of the expected refusal.
    setSmtp(1);
    for (const auto& c : cases) {
        setRegistration(c.isOpen, c.isVerified);
        const auto response = requestCode(c.name, c.address);
        EXPECT_EQ(response.sendEmailAddressVerificationCodeError().value(), c.expected) << c.address.toStdString();
        EXPECT_TRUE(response.errorString().isEmpty());
    }
    // A refused request must leave no pending code, or it would take up room in the bounded pool
    // and could replace somebody's valid entry.
    EXPECT_EQ(pool()->size(), 0);
}

// Both are kept in memory until the code expires: past their bounds they are refused with the
// reason, before anything is stored or sent.
TEST_F(SelfRegistrationTest, CodeRequestsPastTheBoundOfNameOrAddressAreRefusedWithTheReason)
{
    const QString longName(257, QLatin1Char('a'));
    // 245 letters and the 12 characters of "@example.org" make 257, one past the bound, just like
    // the name above. Each row breaks one bound only, so the reason in the answer can be tied to
    // it.
    const QString longAddress = QString(245, QLatin1Char('a')) + QStringLiteral("@example.org");
    const struct {
        QString name;
        QString address;
        QString reason;
    } cases[] = {
        { longName, "anna@example.org", "User name is longer than 256 characters." },
        { "anna", longAddress, "E-mail address is longer than 256 characters." },
    };
    setSmtp(1);
    setRegistration(true, true);
    for (const auto& c : cases) {
        const auto response = requestCode(c.name, c.address);
        EXPECT_EQ(response.sendEmailAddressVerificationCodeError().value(), CodeError::UnspecifiedError);
        // Both rows share the UnspecifiedError code, so the text is what tells a client which
        // field was too long.
        EXPECT_EQ(response.errorString(), c.reason);
    }
    EXPECT_EQ(pool()->size(), 0);
}

TEST_F(SelfRegistrationTest, MailedCodeVerifiesTheRegistration)
{
    // Started before the options are stored, since the port is known only once the server listens.
    const std::unique_ptr<TestSmtpServer> smtp = startSmtpServer();
    setSmtp(smtp->port());
    setRegistration(true, true);

    const auto sent = requestCode("anna", "anna@example.org");
    EXPECT_EQ(sent.sendEmailAddressVerificationCodeError().value(), CodeError::NoError);
    EXPECT_TRUE(sent.errorString().isEmpty());
    // Besides the successful answer, the test waits until the server has recorded the mail;
    // first() below needs an entry in the list.
    ASSERT_TRUE(smtp->waitForMails(1));
    const TestSmtpServer::Mail mail = smtp->mails().first();
    EXPECT_EQ(mail.mailFrom, "server@example.org");
    EXPECT_EQ(mail.rcptTos, QStringList { "anna@example.org" });
    // The stored sender name is empty here, yet the mail names "Pelgar Server": code mails fill in
    // a display name of their own, whereas the administrators' test mail sends the empty name as
    // it is.
    EXPECT_TRUE(mail.content.contains("From: =?UTF-8?B?" + QByteArray("Pelgar Server").toBase64() + "?="));
    EXPECT_TRUE(
        mail.content.contains("Subject: =?UTF-8?B?" + QByteArray("Email Address Verification Code").toBase64() + "?="));
    // Exactly 16 lower-case hexadecimal digits up to the line end. The captured text is used below
    // as a client would type it in.
    static const QRegularExpression codePattern(QStringLiteral("Your verification code is: ([0-9a-f]{16})\r\n"));
    const QRegularExpressionMatch match = codePattern.match(QString::fromUtf8(mail.content));
    ASSERT_TRUE(match.hasMatch()) << mail.content.toStdString();
    const QString code = match.captured(1);

    // Asks without registering. A code is valid only together with the name and the address it was
    // made for, compared with case, and checking does not use it up: the same code still registers
    // the user further down.
    const auto check = [&](const QString& name, const QString& address, const QString& candidate) {
        return answer<CheckEmailAddressVerificationCodeResponse>(
            CheckEmailAddressVerificationCodeRequest(5, name, address, candidate), kBeforeLogin)
            .isVerificationCodeValid();
    };
    EXPECT_TRUE(check("anna", "anna@example.org", code));
    EXPECT_FALSE(check("anna", "anna@example.org", code.toUpper()));
    EXPECT_FALSE(check("anna", "other@example.org", code));
    EXPECT_FALSE(check("bob", "anna@example.org", code));

    const auto registerWith = [&](const QString& address, const QString& candidate) {
        return answer<UserSelfRegistrationResponse>(
            UserSelfRegistrationRequest(5, "anna", "pw", address, candidate), kBeforeLogin)
            .userSelfRegistrationError()
            .value();
    };
    // The two failed attempts come first to show that they leave the pending entry alone; the
    // third call succeeds with the very same code.
    EXPECT_EQ(registerWith("other@example.org", code), RegistrationError::EmailAddressVerificationFailed);
    EXPECT_EQ(registerWith("anna@example.org", code.toUpper()), RegistrationError::EmailAddressVerificationFailed);
    EXPECT_EQ(registerWith("anna@example.org", code), RegistrationError::NoError);
    endTurn();
    EXPECT_EQ(m_engine->userEngine()->userByUserName("anna").properties().emailAddresses(),
        QStringList { "anna@example.org" });
    // The entry stays until it expires.
    EXPECT_TRUE(check("anna", "anna@example.org", code));
}

TEST_F(SelfRegistrationTest, SendingFailuresAreAnswered)
{
    setRegistration(true, true);
    const std::unique_ptr<TestSmtpServer> smtp = startSmtpServer();
    // A server without STARTTLS: the password is not sent in clear.
    ScriptedSmtpPeer plainOnly;
    // Each row breaks the connection at another point. A wrong password gives code 2, while a peer
    // offering no STARTTLS and a TLS handshake against a server that begins in plain text both end
    // as code 1.
    const struct {
        const char* name;
        quint16 port;
        QString password;
        bool isSmtps;
        QString errorString;
    } cases[] = {
        { "authentication refused", smtp->port(), "wrong", false, "SmtpClient::ErrorCode: 2" },
        { "no STARTTLS", plainOnly.port(), kSmtpPassword, false, "SmtpClient::ErrorCode: 1" },
        { "TLS expected, plain given", smtp->port(), kSmtpPassword, true, "SmtpClient::ErrorCode: 1" },
    };
    // Counted up for each request, because failed mailings count against the address too: with one
    // fixed address the second row would be refused by the rate limit before it reached its SMTP
    // server.
    int sent = 0;
    // One address gets one code a minute.
    const auto nextAddress = [&sent] { return QStringLiteral("anna%1@example.org").arg(++sent); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setSmtp(c.port, c.password, QString(), c.isSmtps);
        const auto response = requestCode("anna", nextAddress());
        EXPECT_EQ(response.sendEmailAddressVerificationCodeError().value(), CodeError::EmailSendingError);
        EXPECT_EQ(response.errorString(), c.errorString);
    }
    // Index 0 is the first connection to this peer, made by the second row. The peer must have
    // seen no AUTH at all, since the credentials would have gone over an unencrypted line.
    EXPECT_FALSE(plainOnly.transcript(0).join().contains("AUTH"));
    // Options never stored: an empty host fails at once.
    m_engine->serverPropertyEngine()->setSmtpServerOptions(SmtpServerOptions::defaultOptions());
    endTurn();
    EXPECT_EQ(requestCode("anna", nextAddress()).errorString(), "SmtpClient::ErrorCode: 4");
    // None of the failures, including the one with the empty host, may have delivered a mail to
    // the real server.
    EXPECT_TRUE(smtp->mails().isEmpty());
}

// The code is mailed for a client: a connection to the SMTP server whose descriptor would fall in
// the reserve the server keeps for itself fails the mailing at once as a broken connection, where
// retries would have held it until its time-out.
TEST_F(SelfRegistrationTest, AMailConnectionInTheReserveFailsTheMailingAtOnce)
{
    setRegistration(true, true);
    const std::unique_ptr<TestSmtpServer> smtp = startSmtpServer();
    setSmtp(smtp->port());
    {
        // Holds only inside this block. Its end restores the normal headroom, and the next request
        // then gets a connection from the same server.
        const ReserveOnlyHeadroom headroom;
        const auto response = requestCode("anna", "anna@example.org");
        EXPECT_EQ(response.sendEmailAddressVerificationCodeError().value(), CodeError::EmailSendingError);
        EXPECT_EQ(response.errorString(), "SmtpClient::ErrorCode: 1");
    }
    // Another name and address, because the failed mailing has already used up the minute for
    // anna's address.
    EXPECT_EQ(
        requestCode("bert", "bert@example.org").sendEmailAddressVerificationCodeError().value(), CodeError::NoError);
    ASSERT_TRUE(smtp->waitForMails(1));
    // Just bert's mail: the failed one was not kept back and sent later, once descriptors were
    // available again.
    EXPECT_EQ(smtp->mails().size(), 1);
}

// Before login anybody may ask: one address gets a code a minute whatever its letters, one
// connection five an hour and one source address twenty. A refusal mails nothing and leaves the
// pending code as it was.
TEST_F(SelfRegistrationTest, CodeMailingsAreLimitedPerAddressConnectionAndSource)
{
    // A server without STARTTLS: each mailing is tried on a connection of its own and fails at
    // once, which is what counts.
    ScriptedSmtpPeer smtp;
    setSmtp(smtp.port());
    setRegistration(true, true);
    // The pool outlives this body: its clock reads the fixture.
    pool()->rateLimit().setClock([this] { return m_limitClockMs; });
    // asked numbers the visitors, so the first request is "visitor1" and a refused one uses up a
    // number as well. mailed counts the connections the peer should have seen so far.
    int asked = 0;
    int mailed = 0;
    // True means that the limits let the request through. The peer cannot complete a mailing, so
    // EmailSendingError is the sign of an admitted request here, and it must have opened exactly
    // one more connection. A refusal must open none and carry the rate limit's text.
    const auto ask = [&](const Client& client, const QString& address) {
        const auto response = answerOver<SendEmailAddressVerificationCodeResponse>(
            SendEmailAddressVerificationCodeRequest(7, QStringLiteral("visitor%1").arg(++asked), address), client,
            30000);
        if (response.sendEmailAddressVerificationCodeError().value() == CodeError::EmailSendingError) {
            EXPECT_EQ(smtp.connectionCount(), ++mailed);
            return true;
        }
        EXPECT_EQ(smtp.connectionCount(), mailed);
        EXPECT_EQ(response.sendEmailAddressVerificationCodeError().value(), CodeError::UnspecifiedError);
        EXPECT_EQ(response.errorString(), "Too many verification codes requested, try again later");
        return false;
    };
    int addresses = 0;
    // New for each request, so that the limit per address cannot be the cause of a refusal in the
    // parts on connections and sources.
    const auto freshAddress = [&addresses] { return QStringLiteral("a%1@example.org").arg(++addresses); };

    // One address, from another connection too and in other letters.
    EXPECT_TRUE(ask(connectClient(), "anna@example.org"));
    // The entry outlives its failed mailing, which gives the refused request something it could
    // wrongly replace.
    const QString firstCode = pool()->find("visitor1").m_verificationCode;
    ASSERT_FALSE(firstCode.isEmpty());
    EXPECT_FALSE(ask(connectClient(), "ANNA@Example.org"));
    // The refused request came under a new name, so a stored entry would have been found here and
    // would have removed visitor1's, which has the same address.
    EXPECT_TRUE(pool()->find("visitor2").m_isNull);
    EXPECT_EQ(pool()->find("visitor1").m_verificationCode, firstCode);
    // One millisecond short of the interval is still refused, and the full interval is enough. The
    // interval runs from the admitted request: had the refusals in between restarted it, the last
    // call would fail.
    m_limitClockMs += VerificationCodeRateLimit::kAddressIntervalMs - 1;
    EXPECT_FALSE(ask(connectClient(), "anna@example.org"));
    m_limitClockMs += 1;
    EXPECT_TRUE(ask(connectClient(), "anna@example.org"));

    // One connection.
    m_limitClockMs += VerificationCodeRateLimit::kRequesterWindowMs;
    // The step of a whole window before this line lets the requests made so far drop out of the
    // count, so the source limit does not interfere. The reference is used again after further
    // connectClient() calls.
    const Client& busy = connectClient();
    for (int i = 0; i < VerificationCodeRateLimit::kMaxCodesPerConnection; ++i) {
        EXPECT_TRUE(ask(busy, freshAddress()));
    }
    EXPECT_FALSE(ask(busy, freshAddress()));
    // A new connection from the same source gets through: the source has six admitted codes by
    // now, far below its own limit, so the refusal above belongs to the connection.
    EXPECT_TRUE(ask(connectClient(), freshAddress()));
    m_limitClockMs += VerificationCodeRateLimit::kRequesterWindowMs;
    EXPECT_TRUE(ask(busy, freshAddress()));

    // One source address, every connection here being from 127.0.0.1.
    m_limitClockMs += VerificationCodeRateLimit::kRequesterWindowMs;
    // Each request has a connection of its own, so none comes near the limit per connection and
    // the source's count alone is filled.
    for (int i = 0; i < VerificationCodeRateLimit::kMaxCodesPerSourceAddress; ++i) {
        EXPECT_TRUE(ask(connectClient(), freshAddress()));
    }
    // This connection has asked for nothing yet and brings a fresh address, which leaves the
    // source as the only reason to refuse it. After a full window the same connection is admitted.
    const Client& late = connectClient();
    EXPECT_FALSE(ask(late, freshAddress()));
    m_limitClockMs += VerificationCodeRateLimit::kRequesterWindowMs;
    EXPECT_TRUE(ask(late, freshAddress()));
}

TEST_F(SelfRegistrationTest, TestMailReachesTheAddressOverImplicitTls)
{
    const std::unique_ptr<TestSmtpServer> smtp = startSmtpServer(TestSmtpServer::Smtps);
    // isSmtps has to match the server's mode: TLS begins with the connection here, without a
    // STARTTLS step.
    setSmtp(smtp->port(), kSmtpPassword, QString(), true);
    const SendTestEmailRequest request = handler_test::readWireRequest<SendTestEmailRequest>(
        5, [](ArgList& args) { args.appendString(QStringLiteral("admin@example.org")); });
    // An empty error text is how this response reports success; QString() compares equal to any
    // empty string.
    EXPECT_EQ(answer<SendTestEmailResponse>(request, kAdmin, 30000).errorText(), QString());
    ASSERT_TRUE(smtp->waitForMails(1));
    const QByteArray content = smtp->mails().first().content;
    EXPECT_TRUE(content.contains("Subject: =?UTF-8?B?" + QByteArray("Test Email from Pelgar server").toBase64()));
    // The sender's display name goes as stored, empty here.
    EXPECT_TRUE(content.contains("From: =?UTF-8?B?"
                                 "?= <server@example.org>"));
    // There is no display name for the recipient, so the address itself appears twice: encoded as
    // the name, and plain between the angle brackets.
    EXPECT_TRUE(
        content.contains("To: =?UTF-8?B?" + QByteArray("admin@example.org").toBase64() + "?= <admin@example.org>"));

    // The same request as before, so the changed password is the only cause of the failure.
    // Administrators get a readable sentence where the code request answers with an error number.
    setSmtp(smtp->port(), "wrong", QString(), true);
    EXPECT_EQ(
        answer<SendTestEmailResponse>(request, kAdmin, 30000).errorText(), "Authentication to SMTP server failed");
    // An address with a line break would end the SMTP command and begin another, so sending is
    // refused as a whole.
    const SendTestEmailRequest injected = handler_test::readWireRequest<SendTestEmailRequest>(
        5, [](ArgList& args) { args.appendString(QStringLiteral("a@example.org>\r\nDATA")); });
    EXPECT_EQ(answer<SendTestEmailResponse>(injected, kAdmin).errorText(), "SmtpClient::send failed");
}

TEST(EmailAddressVerificationDataPoolTest, EntriesExpireExactlyAndReplaceEachOther)
{
    QObject owner;
    EmailAddressVerificationDataPool* pool = EmailAddressVerificationDataPool::instance(&owner);
    EXPECT_EQ(EmailAddressVerificationDataPool::instance(&owner), pool);
    // The sweep runs once a second, not on every pass of the event loop.
    const QTimer* sweep = pool->findChild<QTimer*>();
    // Asserted, not just expected, because the next lines dereference it.
    ASSERT_NE(sweep, nullptr);
    EXPECT_TRUE(sweep->isActive());
    EXPECT_EQ(sweep->interval(), 1000);
    // The pool is a child of its owner, and QObject searches go through all descendants by
    // default. Asking for the grandparent's pool must not return the one that belongs to the owner
    // below it.
    QObject grandParent;
    owner.setParent(&grandParent);
    EXPECT_NE(EmailAddressVerificationDataPool::instance(&grandParent), pool);
    // grandParent is declared later and so destroyed first, and a QObject deletes its children.
    // Still attached, the owner on the stack would be destroyed twice.
    owner.setParent(nullptr);

    const EmailAddressVerificationData anna = pool->create("anna", "x@example.org");
    static const QRegularExpression hex16(QStringLiteral("^[0-9a-f]{16}$"));
    EXPECT_TRUE(hex16.match(anna.m_verificationCode).hasMatch());
    const qint64 created = anna.m_createdUtcMillis;
    // The lifetime is inclusive: an entry exactly that old is still found, and one millisecond
    // later it is not, even before a sweep has removed it. The sweep below follows the same
    // boundary.
    EXPECT_FALSE(pool->find("anna", created + EmailAddressVerificationDataPool::kLifetimeMs).m_isNull);
    EXPECT_TRUE(pool->find("anna", created + EmailAddressVerificationDataPool::kLifetimeMs + 1).m_isNull);
    pool->service(created + EmailAddressVerificationDataPool::kLifetimeMs);
    EXPECT_EQ(pool->size(), 1);
    pool->service(created + EmailAddressVerificationDataPool::kLifetimeMs + 1);
    EXPECT_EQ(pool->size(), 0);

    pool->create("anna", "x@example.org");
    pool->create("bob", "y@example.org");
    // Same address, other name: the first entry goes.
    pool->create("carl", "x@example.org");
    EXPECT_TRUE(pool->find("anna").m_isNull);
    // A new request under the same name replaces the entry although the address differs. Of the
    // four created here, anna's went with carl's and bob's first with this one, which leaves carl
    // and bob.
    const EmailAddressVerificationData second = pool->create("bob", "z@example.org");
    EXPECT_EQ(pool->find("bob").m_verificationCode, second.m_verificationCode);
    EXPECT_EQ(pool->size(), 2);
}

TEST(EmailAddressVerificationDataPoolTest, PendingCodesAreBounded)
{
    QObject owner;
    EmailAddressVerificationDataPool* pool = EmailAddressVerificationDataPool::instance(&owner);
    // Name and address differ in each round, since a repeat of either would replace an entry and
    // the pool would not fill up.
    for (int i = 0; i < EmailAddressVerificationDataPool::kMaxPendingCodes; ++i) {
        ASSERT_FALSE(pool->create(QString::number(i), QString::number(i)).m_isNull);
    }
    EXPECT_TRUE(pool->create("one more", "one more").m_isNull);
    EXPECT_EQ(pool->size(), EmailAddressVerificationDataPool::kMaxPendingCodes);
    // A replacement still fits.
    EXPECT_FALSE(pool->create("7", "seven").m_isNull);
    // Entry "7" was created in the loop with the address "7"; it now has the new one, and the
    // number of entries has not grown.
    EXPECT_EQ(pool->find("7").m_emailAddress, "seven");
}

// The source of an IPv6 requester is its /64 network, and an IPv4 address counts the same
// however it comes.
TEST(VerificationCodeRateLimitTest, SourceAddresses)
{
    // The clock stands still, so no count expires during the test and each refusal comes from the
    // requests made before it.
    qint64 now = 0;
    VerificationCodeRateLimit limit;
    limit.setClock([&now] { return now; });
    int addresses = 0;
    // A fresh address and an empty connection id leave the source as the only limit that can
    // apply.
    const auto admit = [&](const char* source) {
        return limit.admit(QStringLiteral("x%1@example.org").arg(++addresses), QByteArray(), QHostAddress(source));
    };
    // The first two addresses of a row must share one count and the third must have its own. In
    // the first row 2001:db8:1:2 is the common /64 and 2001:db8:1:3 is the neighbouring one; in
    // the second, the mapped IPv6 form counts as the IPv4 address it contains.
    const struct {
        const char* filler;
        const char* sameSource;
        const char* otherSource;
    } cases[] = {
        { "2001:db8:1:2::1", "2001:db8:1:2:ffff::9", "2001:db8:1:3::1" },
        { "192.0.2.7", "::ffff:192.0.2.7", "192.0.2.8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filler);
        for (int i = 0; i < VerificationCodeRateLimit::kMaxCodesPerSourceAddress; ++i) {
            ASSERT_TRUE(admit(c.filler));
        }
        // The source's count is full from the filler address alone, so a refusal here proves that
        // both spellings lead to the same count. The other source passing shows that the limit is
        // not a global one.
        EXPECT_FALSE(admit(c.sameSource));
        EXPECT_TRUE(admit(c.otherSource));
    }
    // Without a connection id or a source, only the address counts.
    EXPECT_TRUE(limit.admit("y@example.org", QByteArray(), QHostAddress()));
    EXPECT_FALSE(limit.admit("y@example.org", QByteArray(), QHostAddress()));
    EXPECT_TRUE(limit.admit("z@example.org", QByteArray(), QHostAddress()));
}

} // namespace self_registration_test
