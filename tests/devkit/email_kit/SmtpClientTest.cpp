/*
 * Runs SmtpClient through whole sessions against local servers and checks the results it reports.
 * Most tests let a scripted peer answer each command, queue mails with send(), run the event loop
 * until enough results are in, and then compare the peer's transcript with the expected commands.
 * Results arrive by signal, so a test has to wait before it reads them. The TLS tests use a server
 * with a certificate from a test CA and change the process-wide TLS defaults for it, which their
 * fixture puts back afterwards.
 */
#include "SmtpClient.h"
#include "SmtpClientImpl.h"

#include "EventLoopWait.h"
#include "LogCapture.h"
#include "OpenFilesHeadroom.h"
#include "SmtpTestPeers.h"
#include "TestEnvironment.h"
#include "TestPeerSupport.h"
#include "TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Transcript = QList<QByteArray>;
using Results = QList<QPair<QString, QString>>;

// Sender and body are fixed, and transaction() relies on that sender when it predicts the
// commands.
MailMessage mailTo(const QString& recipient, const QString& subject = QStringLiteral("Subject"))
{
    return MailMessage(MailAddress("sender@example.org", "Sender"), { MailAddress(recipient, "Recipient") }, subject,
        "Body line", MailMessage::Plain);
}

// A client and the results it reported, in order.
struct ClientUnderTest {
    // The signal is connected in the body, when the results list already exists. The lambda holds
    // a pointer to this object, so a ClientUnderTest must stay where it was made.
    explicit ClientUnderTest(const SmtpClientConfig& config, const QString& session = QString())
        : client(SmtpClient::create(config, session, nullptr))
    {
        QObject::connect(
            client.get(), &SmtpClient::mailMessageSendingFinished, [this](const QString& tag, SmtpClientError error) {
                results.append({ tag, error.name() });
            });
    }

    // More results than asked for also end the wait, so tests compare the whole list afterwards to
    // notice a surplus. They assert the outcome first, because first() on an empty list is not
    // allowed.
    bool waitForResults(int count, int timeoutMs = kGenerousWaitMs)
    {
        return runUntil([&] { return results.size() >= count; }, timeoutMs);
    }

    // May be reset before the end of a test to close the session while the peer still records it.
    std::unique_ptr<SmtpClient> client;
    // Pairs of tag and error name, in the order in which they were reported. The tag is empty for
    // a mail that came from a backup.
    QList<QPair<QString, QString>> results;
};

// Unencrypted sessions are allowed by default, since these scripted sessions go from EHLO straight
// to AUTH. With false, a peer that offers no STARTTLS makes the mail fail with ConnectionError.
SmtpClientConfig plainConfig(quint16 port, bool allowsUnencrypted = true)
{
    return SmtpClientConfig(SmtpClientConfig::Smtp, "127.0.0.1", port, "user", "secret", allowsUnencrypted);
}

// The commands of one mail transaction to one recipient.
Transcript transaction(const QByteArray& to)
{
    // The peer records the whole message text after DATA as the single entry "<content>", so one
    // mail to one recipient makes four entries.
    return { "MAIL FROM: <sender@example.org>", "RCPT TO: <" + to + ">", "DATA", "<content>" };
}

// The credentials of plainConfig with a NUL before each, the identity in front being empty. The
// length is given because the literal starts with a NUL: 1 + 4 + 1 + 6 = 12.
const QByteArray kAuthPlain = "AUTH PLAIN " + QByteArray("\0user\0secret", 12).toBase64();

TEST(SmtpClientTest, MailsQueuedBeforeTheSessionGoOutOneAfterTheOtherOnIt)
{
    ScriptedSmtpPeer peer;
    ClientUnderTest under(plainConfig(peer.port()));
    EXPECT_TRUE(under.client->send(mailTo("a@example.org"), "first"));
    EXPECT_TRUE(under.client->send(mailTo("b@example.org"), "second"));
    ASSERT_TRUE(under.waitForResults(2));
    EXPECT_EQ(under.results, (Results { { "first", "NoError" }, { "second", "NoError" } }));
    EXPECT_EQ(peer.connectionCount(), 1);
    // One EHLO and one AUTH serve both mails, and no RSET stands between two mails that were
    // accepted.
    EXPECT_EQ(peer.transcript(0),
        (Transcript { "EHLO 127.0.0.1", kAuthPlain } + transaction("a@example.org") + transaction("b@example.org")));

    // The session stays open until the client goes, and ends with QUIT.
    under.client.reset();
    // 2 commands of the set-up, 2 * 4 of the mails and the QUIT make 11.
    ASSERT_TRUE(runUntil([&] { return peer.transcript(0).size() == 11; }));
    EXPECT_EQ(peer.transcript(0).last(), "QUIT");
}

// Mail goes out for clients: a connection whose descriptor would fall in the reserve the process
// keeps for itself is closed at once, and the mails fail as on a broken connection rather than
// wait for retries.
TEST(SmtpClientTest, AConnectionInTheReserveFailsTheMailsAtOnce)
{
    ScriptedSmtpPeer peer;
    // The TLS backend is loaded before descriptors are scarce, as in a running server.
    ASSERT_TRUE(QSslSocket::supportsSsl());
    ClientUnderTest under(plainConfig(peer.port()));
    LogCapture log;
    const ReserveOnlyHeadroom headroom;
    // Taken once the headroom is in place, so it reflects the state just before the client
    // connects. The same number later shows that the descriptor of the connection was given back.
    const int freeBefore = lowestFreeDescriptor();
    EXPECT_TRUE(under.client->send(mailTo("a@example.org"), "first"));
    EXPECT_TRUE(under.client->send(mailTo("b@example.org"), "second"));
    ASSERT_TRUE(under.waitForResults(2));
    EXPECT_EQ(under.results, (Results { { "first", "ConnectionError" }, { "second", "ConnectionError" } }));
    // The descriptor may be released after the results are reported, so this waits instead of
    // comparing at once.
    EXPECT_TRUE(runUntil([&] { return lowestFreeDescriptor() == freeBefore; }));
    EXPECT_TRUE(log.contains(QStringLiteral("A connection was not made for a client: fewer than the")))
        << log.texts().join('\n').toStdString();
}

TEST(SmtpClientTest, SessionSetUpFollowsTheServersReplies)
{
    // AUTH LOGIN prompts are Base64 text behind the code 334; the client answers the first with
    // the user and the second with the password, in Base64 as well.
    const QByteArray challengeUser = "334 " + QByteArray("Username:").toBase64() + "\r\n";
    const QByteArray challengePassword = "334 " + QByteArray("password:").toBase64() + "\r\n";
    // For a mail that succeeds, "commands" is the start of the transcript; for one that fails it
    // is all of it. PLAIN is chosen even when it is listed after LOGIN and in lower case. Where
    // STARTTLS is required but not offered, the session ends before any credentials are sent.
    const struct {
        const char* name;
        QByteArray greeting;
        QByteArray ehloReply;
        bool allowsUnencrypted;
        Transcript commands;
        QString result;
    } cases[] = {
        { "multi-line greeting, lower-case plain", "220-peer\r\n220-more\r\n220 ready\r\n",
            "250-peer\r\n250 AUTH login plain\r\n", true, { "EHLO 127.0.0.1", kAuthPlain }, "NoError" },
        { "login when plain is not offered", "220 ready\r\n", "250-peer\r\n250 AUTH LOGIN\r\n", true,
            { "EHLO 127.0.0.1", "AUTH LOGIN", QByteArray("user").toBase64(), QByteArray("secret").toBase64() },
            "NoError" },
        { "greeting 421", "421 busy\r\n", "", true, {}, "SmtpServerError" },
        { "no STARTTLS offered", "220 ready\r\n", "250-peer\r\n250 AUTH PLAIN\r\n", false, { "EHLO 127.0.0.1" },
            "ConnectionError" },
        { "EHLO refused", "220 ready\r\n", "502 no\r\n", true, { "EHLO 127.0.0.1" }, "SmtpServerError" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpPeer peer(
            [&](const QByteArray& command, int) {
                if (command.startsWith("EHLO")) {
                    return c.ehloReply;
                }
                if (command == "AUTH LOGIN") {
                    return challengeUser;
                }
                if (command == QByteArray("user").toBase64()) {
                    return challengePassword;
                }
                if (command == QByteArray("secret").toBase64()) {
                    // Each return has to give a QByteArray, as the lambda deduces a single return
                    // type; a bare literal would not compile here.
                    return QByteArray("235 ok\r\n");
                }
                return ScriptedSmtpPeer::standardReply(command);
            },
            c.greeting);
        ClientUnderTest under(plainConfig(peer.port(), c.allowsUnencrypted));
        under.client->send(mailTo("a@example.org"), "tag");
        ASSERT_TRUE(under.waitForResults(1));
        EXPECT_EQ(under.results.first().second, c.result);
        const Transcript commands = peer.transcript(0);
        // After a good set-up the mail's own commands follow, so only the beginning is compared.
        EXPECT_EQ(commands.mid(0, c.commands.size()), c.commands);
        if (c.result != "NoError") {
            // After a failed set-up nothing more may have been sent, neither AUTH nor a mail
            // command.
            EXPECT_EQ(commands, c.commands);
        }
    }
}

TEST(SmtpClientTest, RefusedAuthenticationFailsEveryQueuedMailInOrder)
{
    ScriptedSmtpPeer peer([](const QByteArray& command, int) {
        return command.startsWith("AUTH") ? QByteArray("535 5.7.8 Authentication credentials invalid\r\n")
                                          : ScriptedSmtpPeer::standardReply(command);
    });
    ClientUnderTest under(plainConfig(peer.port()));
    under.client->send(mailTo("a@example.org"), "1");
    under.client->send(mailTo("b@example.org"), "2");
    ASSERT_TRUE(under.waitForResults(2));
    // One refusal settles the whole queue: both mails fail with the same error, in the order they
    // were queued, and without a second attempt to log in.
    EXPECT_EQ(under.results, (Results { { "1", "AuthError" }, { "2", "AuthError" } }));
    // The socket stays down for good: a later mail is accepted but never reported.
    EXPECT_TRUE(under.client->send(mailTo("c@example.org"), "3"));
    EXPECT_EQ(peer.connectionCount(), 1);
}

TEST(SmtpClientTest, RefusedRecipientFailsThatMailAndTheNextStartsAfterReset)
{
    ScriptedSmtpPeer peer([](const QByteArray& command, int) {
        return command == "RCPT TO: <bad@example.org>" ? QByteArray("550 5.1.1 No such user\r\n")
                                                       : ScriptedSmtpPeer::standardReply(command);
    });
    ClientUnderTest under(plainConfig(peer.port()));
    MailMessage two = mailTo("a@example.org");
    // The good recipient comes first, so the server has already accepted one when it refuses the
    // other.
    two.recipients.append(MailAddress("bad@example.org", "Bad"));
    under.client->send(two, "refused");
    under.client->send(mailTo("c@example.org"), "next");
    ASSERT_TRUE(under.waitForResults(2));
    EXPECT_EQ(under.results, (Results { { "refused", "SmtpServerError" }, { "next", "NoError" } }));
    // One refused recipient fails the mail for both: DATA is not sent, so the accepted recipient
    // gets nothing either. RSET clears the half-made transaction before the next MAIL FROM on the
    // same connection.
    EXPECT_EQ(peer.transcript(0),
        (Transcript { "EHLO 127.0.0.1", kAuthPlain, "MAIL FROM: <sender@example.org>", "RCPT TO: <a@example.org>",
             "RCPT TO: <bad@example.org>", "RSET" }
            + transaction("c@example.org")));
}

TEST(SmtpClientTest, RefusedDataOrContentFailsThatMailOnly)
{
    for (const QByteArray& refused : { QByteArray("DATA"), QByteArray("<content>") }) {
        SCOPED_TRACE(refused.toStdString());
        // Counts how often the refused command came. The comparison with "refused" runs first, so
        // other commands do not raise the count; only the first match is refused and the second
        // mail goes through.
        int seen = 0;
        ScriptedSmtpPeer peer([&](const QByteArray& command, int) {
            // DATA answered 250 instead of 354 is a refusal as well.
            if (command == refused && seen++ == 0) {
                return QByteArray(refused == "DATA" ? "250 not now\r\n" : "554 rejected\r\n");
            }
            return ScriptedSmtpPeer::standardReply(command);
        });
        ClientUnderTest under(plainConfig(peer.port()));
        under.client->send(mailTo("a@example.org"), "1");
        under.client->send(mailTo("b@example.org"), "2");
        ASSERT_TRUE(under.waitForResults(2));
        EXPECT_EQ(under.results, (Results { { "1", "SmtpServerError" }, { "2", "NoError" } }));
        const Transcript commands = peer.transcript(0);
        // Must hold before the next line: without an RSET indexOf gives -1, and the line would
        // look at entry 0, the EHLO.
        ASSERT_EQ(commands.count("RSET"), 1);
        EXPECT_EQ(commands.value(commands.indexOf("RSET") + 1), "MAIL FROM: <sender@example.org>");
    }
}

TEST(SmtpClientTest, ConnectionLostBeforeTheFinalReplySendsTheMailAgainFirst)
{
    // Connections count from 0: the first is dropped in place of the reply to the content, the
    // second gets the usual answers.
    ScriptedSmtpPeer peer([](const QByteArray& command, int connection) {
        return command == "<content>" && connection == 0 ? ScriptedSmtpPeer::kDrop
                                                         : ScriptedSmtpPeer::standardReply(command);
    });
    ClientUnderTest under(plainConfig(peer.port()));
    under.client->send(mailTo("a@example.org"), "dropped");
    // The second mail is queued only after the first one's content has reached the peer, so the
    // first is still unconfirmed when the second joins the queue.
    ASSERT_TRUE(runUntil([&] { return peer.transcript(0).contains("<content>"); }));
    under.client->send(mailTo("b@example.org"), "later");
    // A new connection after the reconnection delay.
    ASSERT_TRUE(under.waitForResults(2, kGenerousWaitMs));
    EXPECT_EQ(under.results, (Results { { "dropped", "NoError" }, { "later", "NoError" } }));
    EXPECT_EQ(peer.connectionCount(), 2);
    // The unconfirmed mail is sent again in full, from MAIL FROM on, and ahead of the later one.
    // Its single result is the final success; the lost connection is not reported.
    EXPECT_EQ(peer.transcript(1),
        (Transcript { "EHLO 127.0.0.1", kAuthPlain } + transaction("a@example.org") + transaction("b@example.org")));
}

TEST(SmtpClientTest, RefusalsBeforeQueueing)
{
    ScriptedSmtpPeer peer;
    ClientUnderTest under(plainConfig(peer.port()));
    LogCapture log;
    // A refused mail is known to the caller only by the false that send() returns; no result
    // follows, as the empty list at the end confirms.
    EXPECT_FALSE(under.client->send(MailMessage(), "null"));
    EXPECT_TRUE(log.texts(QtWarningMsg).contains("Mail message is null"));
    // Written into a command unchanged, this address would end the line and add a second RCPT TO.
    EXPECT_FALSE(under.client->send(mailTo("a@example.org>\r\nRCPT TO: <x@example.org"), "injected"));
    EXPECT_FALSE(under.client->send(MailMessage(MailAddress("s@example.org", "S\r\nBcc: x@example.org"),
                                        { MailAddress("a@b.c", "A") }, "s", "b", 0),
        "header"));
    // The braces matter: with parentheses this line would declare a function instead of an object.
    ClientUnderTest nullConfig { SmtpClientConfig() };
    EXPECT_FALSE(nullConfig.client->send(mailTo("a@example.org"), "config"));
    EXPECT_TRUE(log.texts(QtCriticalMsg).contains("SMTP config is is null"));

    // A client that sends nothing still opens its session.
    ASSERT_TRUE(runUntil([&] { return peer.transcript(0).size() == 2; }));
    EXPECT_TRUE(under.results.isEmpty());
}

TEST(SmtpClientTest, UnsentMailsWaitInTheBackupForTheNextClientOfTheSession)
{
    // The session is a path prefix; the backup file is this path with ".mail.backup" added.
    const QString session = test_support::makeScratchDir("smtp-session") + "/outbox";
    {
        // This peer takes the connection but sends no greeting, so neither mail can leave before
        // the first client is destroyed at the end of the block.
        ScriptedSmtpPeer silent({}, ScriptedSmtpPeer::kNoAnswer);
        ClientUnderTest first(plainConfig(silent.port()), session);
        first.client->send(mailTo("a@example.org", "one"), "t1");
        first.client->send(mailTo("b@example.org", "two"), "t2");
        ASSERT_TRUE(runUntil([&] { return silent.connectionCount() == 1; }));
    }
    ASSERT_TRUE(QFile::exists(session + ".mail.backup"));
    ScriptedSmtpPeer peer;
    ClientUnderTest second(plainConfig(peer.port()), session);
    // The new client takes over the backup while it is being created, before the event loop runs,
    // and removes the file, so a further client would not send the same mails again.
    EXPECT_FALSE(QFile::exists(session + ".mail.backup"));
    second.client->send(mailTo("c@example.org", "three"), "t3");
    ASSERT_TRUE(second.waitForResults(3));
    // Tags do not survive the backup: the two restored mails report an empty one. They go out
    // ahead of the mail queued now.
    EXPECT_EQ(second.results, (Results { { "", "NoError" }, { "", "NoError" }, { "t3", "NoError" } }));
    // Skips EHLO and AUTH.
    EXPECT_EQ(peer.transcript(0).mid(2),
        transaction("a@example.org") + transaction("b@example.org") + transaction("c@example.org"));
}

TEST(SmtpClientTest, UnresolvableHostFailsForGood)
{
    // No name look-up leaves the machine for an empty host.
    ClientUnderTest under(SmtpClientConfig(QString(), 25, "u", "p"));
    under.client->send(mailTo("a@example.org"), "t");
    ASSERT_TRUE(under.waitForResults(1));
    // Unlike a connection lost in the middle of a mail, which is made anew, this ends with a
    // result of its own kind.
    EXPECT_EQ(under.results.first().second, "InconsistentStateError");
}

// Against a real server: STARTTLS required, its certificate verified against a CA this test
// made, AUTH required.
class SmtpClientTlsTest : public ::testing::Test {
protected:
    // The servers' certificates and the trusted CA must come from this same authority, or
    // verification fails.
    static const TestCertificateAuthority& authority()
    {
        return TestCertificateAuthority::instance(QStringLiteral("SMTP Test CA"));
    }

    // New TLS sockets start from the default configuration, so this has to run before the client
    // connects. Call it once in a test: a second call would save the changed configuration as the
    // original.
    void trustTestCa()
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        m_original = configuration;
        configuration.addCaCertificate(authority().caCertificate);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    void TearDown() override
    {
        // Null means that the test did not call trustTestCa() and there is nothing to restore.
        // TearDown also runs after a failed ASSERT, so the test CA does not stay trusted in later
        // tests.
        if (!m_original.isNull()) {
            QSslConfiguration::setDefaultConfiguration(m_original);
        }
    }

    QSslConfiguration m_original;
};

TEST_F(SmtpClientTlsTest, MailsReachARealServerOverStartTlsAndSmtps)
{
    trustTestCa();
    // With STARTTLS the session begins in clear text and is upgraded; with SMTPS it is encrypted
    // from the first byte. Unencrypted sessions are not allowed below, so both have to reach TLS.
    for (const auto mode : { TestSmtpServer::StartTls, TestSmtpServer::Smtps }) {
        SCOPED_TRACE(int(mode));
        TestSmtpServer server(mode, authority(), "mailer", "s3cret");
        ASSERT_NE(server.port(), 0);
        ClientUnderTest under(
            SmtpClientConfig(mode == TestSmtpServer::Smtps ? SmtpClientConfig::Smtps : SmtpClientConfig::Smtp,
                "127.0.0.1", server.port(), "mailer", "s3cret", false));
        MailMessage message(MailAddress("sender@example.org", QString::fromUtf8("Pelgar Sérver")),
            { MailAddress("anna@example.org", "Anna <A>") }, QString::fromUtf8("Grüße"), ".hidden\nsecond line", 0);
        // 200 bytes give 268 Base64 characters, more than one line of 76, so the check at the end
        // also sees the folding.
        message.addAttachment(MailAttachment(QByteArray(200, '\x01'), "blob.bin", QString()));
        under.client->send(message, "tls");
        ASSERT_TRUE(under.waitForResults(1));
        EXPECT_EQ(under.results, (Results { { "tls", "NoError" } }));
        // The client's result and the server's record come from two sides of the connection, so
        // each gets its own wait.
        ASSERT_TRUE(server.waitForMails(1));
        const TestSmtpServer::Mail mail = server.mails().first();
        EXPECT_EQ(mail.mailFrom, "sender@example.org");
        // The envelope holds the bare address; the name "Anna <A>" and its brackets do not get
        // into RCPT TO.
        EXPECT_EQ(mail.rcptTos, QStringList { "anna@example.org" });
        // The server takes the doubled dot away again.
        EXPECT_TRUE(mail.content.contains("\r\n\r\n.hidden\r\nsecond line\r\n")) << mail.content.toStdString();
        EXPECT_TRUE(mail.content.contains("Subject: =?UTF-8?B?" + QString::fromUtf8("Grüße").toUtf8().toBase64()));
        EXPECT_TRUE(mail.content.contains(QByteArray(200, '\x01').toBase64().left(76) + "\r\n"));
    }
}

TEST_F(SmtpClientTlsTest, WrongPasswordAndUntrustedCertificateAreReported)
{
    TestSmtpServer server(TestSmtpServer::StartTls, authority(), "mailer", "s3cret");
    ASSERT_NE(server.port(), 0);
    {
        // Without the test CA the certificate does not verify, and nothing is overridden.
        ClientUnderTest under(SmtpClientConfig("127.0.0.1", server.port(), "mailer", "s3cret"));
        under.client->send(mailTo("a@example.org"), "untrusted");
        ASSERT_TRUE(under.waitForResults(1));
        EXPECT_EQ(under.results.first().second, "ConnectionError");
    }
    // From here on the certificate verifies, so the next failure can only come from the password.
    // Called any earlier, it would take away the failure that the block above expects.
    trustTestCa();
    ClientUnderTest under(SmtpClientConfig("127.0.0.1", server.port(), "mailer", "wrong"));
    under.client->send(mailTo("a@example.org"), "wrong");
    ASSERT_TRUE(under.waitForResults(1));
    EXPECT_EQ(under.results.first().second, "AuthError");
    // Covers both attempts: neither the unverified session nor the refused login delivered a mail.
    EXPECT_TRUE(server.mails().isEmpty());
}

} // namespace
