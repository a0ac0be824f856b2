/*
 * Tests how a MailMessage becomes the text that is sent after DATA, and which messages may be
 * sent. The content tests compose a message and compare it with text built by hand, with the Date
 * line masked and the header words encoded by a helper of their own. Tables of cases then drive
 * the header word, date and address checks, and the last test covers the attachment type and the
 * error type, including what the latter logs. The tests share no state, so their order does not
 * matter.
 */
#include "MailContent.h"
#include "MailMessage.h"
#include "SmtpClientError.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The Date line changes with the clock; everything else is fixed.
QString withoutDate(QString content)
{
    // The line break in front keeps the pattern from matching "Date: " in the middle of a line.
    // Both line breaks are part of the match, so the replacement has to put them back.
    static const QRegularExpression date(QStringLiteral("\r\nDate: [^\r]*\r\n"));
    return content.replace(date, QStringLiteral("\r\nDate: *\r\n"));
}

// Builds the expected encoded word with Qt alone, so that a mistake in encodeHeaderWord cannot
// hide in the expectation. "Hello" gives =?UTF-8?B?SGVsbG8=?=.
QString encoded(const char* utf8)
{
    return QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(QByteArray(utf8).toBase64()) + QStringLiteral("?=");
}

TEST(MailContentTest, PlainMailWithoutAttachmentsIsOneTextPart)
{
    const MailMessage message(MailAddress("sender@example.org", "Pelgar Server"),
        { MailAddress("anna@example.org", "Anna"), MailAddress("bo@example.org", QString()) }, "Hello", "Line one",
        MailMessage::Plain);
    // The second recipient has a null name and still gets an encoded word, an empty one. Its
    // literal is split because two question marks followed by an equals sign form a trigraph for #
    // in older language modes.
    const QString expected = "From: " + encoded("Pelgar Server") + " <sender@example.org>\r\n"
        + "To: " + encoded("Anna")
        + " <anna@example.org>, =?UTF-8?B?"
          "?= <bo@example.org>\r\n"
        + "Date: *\r\n" + "Subject: " + encoded("Hello") + "\r\n" + "MIME-Version: 1.0\r\n"
        + "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\nLine one\r\n.\r\n";
    EXPECT_EQ(withoutDate(email_kit::composeMailContent(message)), expected);
}

TEST(MailContentTest, BodyTypeSelectsHtmlOnlyForOne)
{
    // 5 and -1 are not known body types and fall back to plain text. The null subject still yields
    // a Subject line with an empty encoded word.
    for (const int type : { 0, 1, 5, -1 }) {
        const MailMessage message(
            MailAddress("a@b.c", "A"), { MailAddress("d@e.f", "D") }, QString(), "<b>x</b>", type);
        const QString content = email_kit::composeMailContent(message);
        EXPECT_EQ(content.contains("Content-Type: text/html; charset=UTF-8\r\n"), type == 1) << type;
        EXPECT_EQ(content.contains("Content-Type: text/plain; charset=UTF-8\r\n"), type != 1) << type;
        EXPECT_TRUE(content.contains("Subject: =?UTF-8?B?"
                                     "?=\r\n"))
            << type;
    }
}

TEST(MailContentTest, BodyTravelsWithCrLfLineEndsAndDotStuffing)
{
    // A lone LF or CR becomes CR LF, and a line that starts with a dot gets a second one, while
    // the dot inside "mid.dle" stays single. Without the doubling, the body "a", ".", "QUIT" would
    // end the data at its second line and the server would read QUIT as a command.
    const struct {
        QString body;
        QString sent;
    } cases[] = {
        { "one\ntwo", "one\r\ntwo" },
        { "one\r\ntwo\rthree", "one\r\ntwo\r\nthree" },
        { ".\n.hidden\nmid.dle", "..\r\n..hidden\r\nmid.dle" },
        { "a\r\n.\r\nQUIT", "a\r\n..\r\nQUIT" },
        { ".", ".." },
        { QString(), QString() },
    };
    for (const auto& c : cases) {
        const MailMessage message(MailAddress("a@b.c", "A"), { MailAddress("d@e.f", "D") }, "s", c.body, 0);
        const QString content = email_kit::composeMailContent(message);
        EXPECT_TRUE(content.endsWith("\r\n\r\n" + c.sent + "\r\n.\r\n")) << content.toStdString();
        // The only line that ends the data is the last one.
        EXPECT_EQ(content.count("\r\n.\r\n"), 1) << content.toStdString();
    }
}

TEST(MailContentTest, AttachmentsMakeMultipartWithFoldedBase64)
{
    MailMessage message(MailAddress("a@b.c", "A"), { MailAddress("d@e.f", "D") }, "s", "text", 0);
    // 100 bytes make 34 groups of four, so 136 Base64 characters: one full line of 76 and a rest
    // of 60.
    const QByteArray data(100, 'x');
    // A default attachment is null and must leave no part behind; the count of one at the end
    // proves it.
    message.addAttachment(MailAttachment());
    message.addAttachment(MailAttachment(data, "report.bin", QString()));
    const QString content = email_kit::composeMailContent(message);

    static const QRegularExpression boundaryPattern(
        QStringLiteral("Content-Type: multipart/mixed; boundary=([0-9a-f]{32})\r\n"));
    // The boundary is read from the composed text, as the test cannot know it beforehand. Without
    // a match the expected tail would be built around an empty boundary, hence the ASSERT.
    const QRegularExpressionMatch match = boundaryPattern.match(content);
    ASSERT_TRUE(match.hasMatch()) << content.toStdString();
    const QString boundary = match.captured(1);
    const QString base64 = QString::fromLatin1(data.toBase64());
    ASSERT_GT(base64.size(), 76);
    // The text comes first as an inline part, then the file, whose missing content type falls back
    // to application/octet-stream. The last delimiter carries two more hyphens, which close the
    // multipart body before the final dot.
    const QString expectedTail = "Content-Transfer-Encoding: 8bit\r\n\r\n--" + boundary
        + "\r\nContent-Disposition: inline\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
          "8bit\r\n\r\ntext\r\n--"
        + boundary + "\r\nContent-Disposition: attachment; filename=\"" + encoded("report.bin")
        + "\"\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64.left(76)
        + "\r\n" + base64.mid(76) + "\r\n--" + boundary + "--\r\n.\r\n";
    EXPECT_TRUE(content.endsWith(expectedTail)) << content.toStdString();
    EXPECT_EQ(content.count("Content-Disposition: attachment"), 1);
}

TEST(MailContentTest, HeaderWordsAndDates)
{
    EXPECT_EQ(email_kit::encodeHeaderWord(QString()),
        "=?UTF-8?B?"
        "?=");
    EXPECT_EQ(email_kit::encodeHeaderWord(QString::fromUtf8("Grüße")), encoded("Grüße"));
    const QDate day(2026, 12, 3);
    const QTime time(9, 5, 7);
    // Offsets are in seconds and must come out as signed hours and minutes: -(3 * 3600 + 30 * 60)
    // is -12600 and reads -0330. The day has no leading zero, the time does.
    const struct {
        int offsetSeconds;
        const char* text;
    } dates[] = {
        { 3600, "Thu, 3 Dec 2026 09:05:07 +0100" },
        { 0, "Thu, 3 Dec 2026 09:05:07 +0000" },
        { -(3 * 3600 + 30 * 60), "Thu, 3 Dec 2026 09:05:07 -0330" },
        { 14 * 3600, "Thu, 3 Dec 2026 09:05:07 +1400" },
    };
    for (const auto& d : dates) {
        EXPECT_EQ(email_kit::formatMailDate(QDateTime(day, time, QTimeZone(d.offsetSeconds))), d.text);
    }
}

TEST(MailContentTest, UnsafeAddressesAndNamesAreNotSendable)
{
    // A name may hold angle brackets because it travels in Base64, but the address stands bare
    // between brackets in the commands and headers. Control characters are refused in both. The
    // strings with a NUL inside need their length given, or they would end at the NUL.
    const struct {
        QString address;
        QString name;
        bool isSafe;
    } cases[] = {
        { "anna@example.org", "Anna <boss>", true },
        { "anna@example.org", QString::fromUtf8("Änna"), true },
        { "anna@example.org>\r\nRCPT TO:<x@y.z", "Anna", false },
        { "anna@example.org\n", "Anna", false },
        { QString::fromLatin1("anna@exa\0mple.org", 17), "Anna", false },
        { "<anna@example.org", "Anna", false },
        { "anna@example.org>", "Anna", false },
        { "anna\t@example.org", "Anna", false },
        { QString::fromUtf8("anna\u0085@example.org"), "Anna", false },
        { "anna@example.org", "Anna\r\nBcc: x@y.z", false },
        { "anna@example.org", QString::fromLatin1("An\0na", 5), false },
        { "anna@example.org", "An\x7Fna", false },
    };
    for (const auto& c : cases) {
        const MailAddress address(c.address, c.name);
        EXPECT_EQ(email_kit::isSafeMailAddress(address), c.isSafe) << c.address.toStdString();
        const MailAddress good("ok@example.org", "Ok");
        EXPECT_EQ(email_kit::isSendableMailMessage(MailMessage(address, { good }, "s", "b", 0)), c.isSafe);
        // The address under test stands behind a good recipient here, so a check of the first
        // recipient alone would not pass.
        EXPECT_EQ(email_kit::isSendableMailMessage(MailMessage(good, { good, address }, "s", "b", 0)), c.isSafe);
    }
    EXPECT_FALSE(email_kit::isSendableMailMessage(MailMessage(MailAddress("a@b.c", "A"), {}, "s", "b", 0)));
}

TEST(MailTypesTest, AttachmentsAndErrors)
{
    // Missing data or a missing name makes an attachment null; a missing type is merely replaced
    // by the default.
    EXPECT_TRUE(MailAttachment(QByteArray(), "f", "t").isNull);
    EXPECT_TRUE(MailAttachment("data", QString(), "t").isNull);
    EXPECT_EQ(MailAttachment("data", "f", QString()).contentType, "application/octet-stream");
    EXPECT_EQ(MailAttachment("data", "f", "text/csv").contentType, "text/csv");

    const struct {
        int value;
        const char* name;
        const char* text;
    } errors[] = {
        { 0, "NoError", "" },
        { 1, "ConnectionError", "Connection to SMTP server failed" },
        { 2, "AuthError", "Authentication to SMTP server failed" },
        { 3, "SmtpServerError", "SMTP server internal error occurred" },
        { 4, "InconsistentStateError", "Inconsistent state error" },
    };
    for (const auto& e : errors) {
        EXPECT_EQ(SmtpClientError::fromInt(e.value).name(), e.name);
        EXPECT_EQ(SmtpClientError::fromInt(e.value).text(), e.text);
    }
    // For the unknown value 7, text() answers without logging, while name() logs a critical
    // message. The count is taken between the two calls, so they must stay in this order.
    LogCapture log;
    EXPECT_EQ(SmtpClientError::fromInt(7).text(), "Unhandled case: 7");
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(SmtpClientError::fromInt(7).name(), "Unknown(7)");
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Unexpected SmtpClientError::m_value: 7" });
}

} // namespace
