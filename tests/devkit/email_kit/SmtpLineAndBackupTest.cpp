/*
 * Checks the parsing of SMTP reply lines, the reader that cuts a stream into them, and the backup
 * that carries a mail queue from one session to the next. The reader is fed from an in-memory
 * device and its signals are collected in locals. The backup tests write a queue under a session
 * prefix, restore it and compare the mails field by field, using sampleMail for mails with awkward
 * parts.
 */
#include "SmtpClientImpl.h"
#include "SmtpLine.h"

#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using email_kit_impl::SmtpClientImpl;
using email_kit_impl::SmtpLine;

TEST(SmtpLineTest, ParsesReplyLines)
{
    // The character after the code decides isLast: a hyphen announces more lines, a space or the
    // end of the line closes the reply. Codes run from 200 to 599 and must be three plain digits,
    // so "+25" and " 25" fail although a lenient number parser would take them. The rest splits at
    // its first space, so "200 a  b" gives "a" and " b".
    const struct {
        QByteArray line;
        bool isValid;
        bool isLast;
        int code;
        QString keyword;
        QString text;
    } cases[] = {
        { "250-AUTH PLAIN LOGIN", true, false, 250, "AUTH", "PLAIN LOGIN" },
        { "250 2.0.0 Ok", true, true, 250, "2.0.0", "Ok" },
        { "220", true, true, 220, "", "" },
        { "220 ", true, true, 220, "", "" },
        { "250-STARTTLS", true, false, 250, "STARTTLS", "" },
        { "599 x", true, true, 599, "x", "" },
        { "200 a  b", true, true, 200, "a", " b" },
        { "250-", false, false, 0, "", "" },
        { "250_x", false, false, 0, "", "" },
        { "199 x", false, false, 0, "", "" },
        { "600 x", false, false, 0, "", "" },
        { "abc def", false, false, 0, "", "" },
        { "+25 x", false, false, 0, "", "" },
        { " 25 x", false, false, 0, "", "" },
        { "25", false, false, 0, "", "" },
        { "", false, false, 0, "", "" },
    };
    for (const auto& c : cases) {
        const SmtpLine line = email_kit_impl::parseSmtpLine(c.line);
        EXPECT_EQ(line.isValid, c.isValid) << c.line.toStdString();
        // A refused line promises nothing about its other fields, so the fillers in those rows are
        // not compared.
        if (c.isValid) {
            EXPECT_EQ(line.isLast, c.isLast) << c.line.toStdString();
            EXPECT_EQ(line.code, c.code) << c.line.toStdString();
            EXPECT_EQ(line.keyword, c.keyword) << c.line.toStdString();
            EXPECT_EQ(line.text, c.text) << c.line.toStdString();
        }
    }
}

TEST(SmtpLineTest, ReaderEmitsWholeLinesAndRefusesEndlessOnes)
{
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    email_kit_impl::SmtpLineReader reader(&device, nullptr);
    QList<SmtpLine> lines;
    int tooLong = 0;
    QObject::connect(&reader, &email_kit_impl::SmtpLineReader::ready, [&](const SmtpLine& l) { lines.append(l); });
    QObject::connect(&reader, &email_kit_impl::SmtpLineReader::lineTooLong, [&] { ++tooLong; });

    // The second line has no numeric code and is dropped without a signal; the last has no line
    // end yet and must wait. Two signals remain.
    device.write("220-first\r\n1xx dropped\r\n220 last\r\n250 partial");
    device.seek(0);
    reader.onDeviceReadyRead();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0].isLast);
    EXPECT_TRUE(lines[1].isLast);
    EXPECT_EQ(tooLong, 0);

    // Going back to the saved position lets the reader continue where it stopped. The waiting "250
    // partial" plus kMaxLineLength more bytes is over the limit, which gives one lineTooLong and
    // no line.
    const qint64 at = device.pos();
    device.seek(device.size());
    device.write(QByteArray(email_kit_impl::SmtpLineReader::kMaxLineLength, 'x'));
    device.seek(at);
    reader.onDeviceReadyRead();
    EXPECT_EQ(lines.size(), 2);
    EXPECT_EQ(tooLong, 1);
}

MailMessage sampleMail(int n, int bodyType)
{
    MailMessage message(MailAddress("from@example.org", "From"),
        { MailAddress(QString("to%1@example.org").arg(n), "To"), MailAddress("cc@example.org", QString()) },
        QString("Subject %1").arg(n), QString("Body %1").arg(n), bodyType);
    // The explicit length 7 keeps the NUL and the byte behind it; without it the array would end
    // after "bytes". The null attachment added next must keep its place in the list too.
    message.addAttachment(MailAttachment(QByteArray("bytes\0\1", 7), "a.bin", "application/x-test"));
    message.addAttachment(MailAttachment());
    return message;
}

class SmtpBackupTest : public ::testing::Test {
protected:
    // A path prefix, not a file: the backup's name is this plus ".mail.backup".
    void SetUp() override { m_session = test_support::makeScratchDir("smtp-backup") + "/session"; }

    QString m_session;
};

TEST_F(SmtpBackupTest, QueueSurvivesAsFileAndComesBackOnce)
{
    const QList<MailQueueItem> queue { MailQueueItem(sampleMail(1, 0), "t1"), MailQueueItem(sampleMail(2, 1), "t2") };
    SmtpClientImpl::writeBackup(m_session, queue);
    const QString path = m_session + ".mail.backup";
    ASSERT_TRUE(QFile::exists(path));

    LogCapture log;
    const QList<MailQueueItem> restored = SmtpClientImpl::restoreBackup(m_session);
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(restored.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const MailMessage& want = queue[i].mailMessage;
        const MailMessage& got = restored[i].mailMessage;
        // Tags are not carried over: "t1" and "t2" come back empty.
        EXPECT_TRUE(restored[i].mailTag.isEmpty());
        EXPECT_EQ(got.from.address, want.from.address);
        EXPECT_EQ(got.recipients.size(), 2);
        EXPECT_EQ(got.recipients[0].address, want.recipients[0].address);
        EXPECT_EQ(got.recipients[1].name, QString());
        EXPECT_EQ(got.subject, want.subject);
        EXPECT_EQ(got.body, want.body);
        EXPECT_EQ(got.bodyType, want.bodyType);
        ASSERT_EQ(got.attachments.size(), 2);
        EXPECT_EQ(got.attachments[0].data, QByteArray("bytes\0\1", 7));
        EXPECT_EQ(got.attachments[0].contentType, "application/x-test");
        EXPECT_TRUE(got.attachments[1].isNull);
    }
    EXPECT_TRUE(log.texts(QtInfoMsg).contains("Restored 2 messages from previous session: " + m_session));
    // The first restore removed the file, so the same mails cannot be queued a second time.
    EXPECT_TRUE(SmtpClientImpl::restoreBackup(m_session).isEmpty());
}

TEST_F(SmtpBackupTest, NothingWrittenForAnEmptyQueueOrSessionName)
{
    SmtpClientImpl::writeBackup(m_session, { MailQueueItem(sampleMail(1, 0), "t") });
    const QString path = m_session + ".mail.backup";
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // An empty queue must neither overwrite nor delete the backup already there.
    SmtpClientImpl::writeBackup(m_session, {});
    SmtpClientImpl::writeBackup(QString(), { MailQueueItem(sampleMail(2, 0), "t") });
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(SmtpClientImpl::restoreBackup(QString()).isEmpty());
}

TEST_F(SmtpBackupTest, DamagedFileIsLoggedKeptAndGivesNothing)
{
    const QByteArray whole = SmtpClientImpl::serializeBackup({ MailQueueItem(sampleMail(1, 0), "t") });
    // Losing even the final byte must reject the whole backup instead of returning the mails read
    // up to that point.
    const QByteArray damaged[] = { whole.left(whole.size() / 2), whole.left(whole.size() - 1), "garbage" };
    for (const QByteArray& bytes : damaged) {
        const QString path = m_session + ".mail.backup";
        QFile file(path);
        // The previous round's file is still there, because a damaged backup is kept, so its bytes
        // have to be replaced.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        LogCapture log;
        EXPECT_TRUE(SmtpClientImpl::restoreBackup(m_session).isEmpty());
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_TRUE(log.contains("Failed to parse serialized SMTP backup:"));
    }
}

} // namespace
