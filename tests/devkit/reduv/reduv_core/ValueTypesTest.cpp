/*
 * Checks parsing, null state and text forms of the value types HostPort, Version and TimeRange.
 * Bad text gives a null value in both parsers, but HostPort stays silent while Version logs one
 * critical line.
 */
#include "HostPort.h"
#include "TimeRange.h"
#include "Version.h"

#include "LogCapture.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(HostPortTest, Parsing)
{
    // The text is split at the last colon, so "fe80::1:443" gives host "fe80::1" and port 443.
    // Both sides are trimmed, which leaves "  :80" without a host. Ports run from 0 to 65535, and
    // a null result has an empty host and port 0.
    const struct {
        const char* text;
        bool isNull;
        const char* host;
        int port;
    } cases[] = {
        { "10.0.0.1:5000", false, "10.0.0.1", 5000 },
        { " example.org : 80 ", false, "example.org", 80 },
        { "fe80::1:443", false, "fe80::1", 443 },
        { "[::1]:443", false, "[::1]", 443 },
        { "host:0", false, "host", 0 },
        { "host:65535", false, "host", 65535 },
        { "host", true, "", 0 },
        { ":80", true, "", 0 },
        { "  :80", true, "", 0 },
        { "host:", true, "", 0 },
        { "host:65536", true, "", 0 },
        { "host:8a", true, "", 0 },
        { "host:-1", true, "", 0 },
    };
    LogCapture log;
    for (const auto& c : cases) {
        const HostPort value = HostPort::fromString(QString::fromLatin1(c.text));
        EXPECT_EQ(value.isNull(), c.isNull) << c.text;
        EXPECT_EQ(value.host(), QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(value.port(), c.port) << c.text;
    }
    EXPECT_EQ(log.count(), 0);
}

TEST(HostPortTest, ValidityAndTexts)
{
    EXPECT_TRUE(HostPort::fromString("a:1").isValid());
    // Port 0 can be parsed but is not valid: parsing and validity are separate questions.
    EXPECT_FALSE(HostPort::fromString("host:0").isValid());
    EXPECT_FALSE(HostPort(QStringLiteral("  "), 5).isValid());
    EXPECT_FALSE(HostPort().isValid());
    EXPECT_EQ(HostPort().toString(), QStringLiteral("HostPort[Null]"));
    EXPECT_EQ(HostPort().toHostPortString(), QStringLiteral(":0"));
    EXPECT_EQ(
        HostPort(QStringLiteral("example"), 8080).toString(), QStringLiteral("HostPort[m_host=example, m_port=8080]"));
    // No brackets are put around an IPv6 host; the text still parses back because the last colon
    // separates the port.
    EXPECT_EQ(HostPort(QStringLiteral("fe80::1"), 443).toHostPortString(), QStringLiteral("fe80::1:443"));
}

TEST(VersionTest, ParsingAndTexts)
{
    EXPECT_EQ(Version(2, 6, 1, 25092914).toString(), QStringLiteral("2.6.1.25092914"));
    // Parts left out count as 0.
    EXPECT_EQ(Version::fromString("3").toString(), QStringLiteral("3.0.0.0"));
    const Version v = Version::fromString("1.2.3");
    EXPECT_FALSE(v.isNull());
    EXPECT_EQ(v.toString(), QStringLiteral("1.2.3.0"));
    EXPECT_EQ(v.toShortString(), QStringLiteral("1.2.3"));
    // A negative first part is accepted, and 2147483647 is the largest value an int can hold.
    EXPECT_EQ(Version::fromString("-1.2147483647").buildNumber(), 0);
    EXPECT_EQ(Version::fromString("-1.2147483647").minorVersion(), 2147483647);
    EXPECT_TRUE(Version().isNull());
}

TEST(VersionTest, BadTextsGiveNullAndOneLine)
{
    // The cases are too many parts, no text, an empty part in the middle or at the end, a letter,
    // and one more than the largest int.
    for (const char* bad : { "1.2.3.4.5", "", "1..2", "1.", "1.x", "2147483648" }) {
        // A new capture for each text keeps the lines of earlier rounds out of the comparison.
        LogCapture log;
        const Version v = Version::fromString(QString::fromLatin1(bad));
        EXPECT_TRUE(v.isNull()) << bad;
        EXPECT_EQ(v.toString(), QStringLiteral("0.0.0.0"));
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { QStringLiteral("Invalid version format: \"%1\"").arg(bad) });
    }
}

TEST(TimeRangeTest, UtcEnglishText)
{
    // The values are milliseconds since the epoch, and 86400000 of them make exactly one day.
    EXPECT_EQ(TimeRange(0, 86400000).toString(), QStringLiteral("Jan 1, 1970 00:00:00 - Jan 2, 1970 00:00:00"));
    // 2026-12-12T15:04:05.678Z
    EXPECT_EQ(TimeRange(1797087845678, 1797087845678).toString(),
        QStringLiteral("Dec 12, 2026 15:04:05 - Dec 12, 2026 15:04:05"));
    EXPECT_TRUE(TimeRange().isNull());
    // A range at the epoch is a real value, so null cannot be inferred from zero times.
    EXPECT_FALSE(TimeRange(0, 0).isNull());
}

} // namespace
