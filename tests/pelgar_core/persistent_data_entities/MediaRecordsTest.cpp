/*
 * Pins the behaviour of small value types: the codes of one enumeration, a bounded list of ping
 * times with its latency and jitter averages, and the text forms of ping, health and video frame
 * records. Printed forms are mostly compared whole, so a renamed member or a changed separator
 * fails a test here. The ping tests fill a history in time order and then query it, and the log
 * test holds a LogCapture while the calls under test run.
 */
#include "PelgarServerHealth.h"
#include "PelgarVideoFrame.h"
#include "PingScore.h"
#include "PingTimeHistory.h"
#include "PingTimes.h"
#include "SvcVideoFrame.h"
#include "UserStatus.h"

#include "EnumerationTestCase.h"
#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Appends in list order, so the last element counts as the newest time. The expectations for
// last() and pingScore() depend on that order.
PingTimeHistory historyOf(const QList<qint16>& times)
{
    PingTimeHistory history;
    for (const qint16 time : times) {
        history.append(time);
    }
    return history;
}

// Values and names pair up by position, so 1 is H264 and 4 is AV1. The codes -1 and 5 lie just
// outside the range, one on each side.
INSTANTIATE_TEST_SUITE_P(Media, EnumerationTest,
    testing::Values(makeEnumerationCase<VideoCodingFormat>("VideoCodingFormat", { 0, 1, 2, 3, 4 },
        { "Undefined", "H264", "H265", "VP9", "AV1" }, { -1, 5 }, VideoCodingFormat::Undefined,
        "Unexpected intValue:", "Unhandled case:")),
    enumerationCaseName);

TEST(VideoCodingFormatTest, FromIntLogsWithoutSourceLocation)
{
    LogCapture log;
    EXPECT_EQ(VideoCodingFormat::fromInt(5), VideoCodingFormat::Undefined);
    UserStatus::fromInt(9);
    const QList<LogCapture::Entry> entries = log.entries();
    // Stops the test on a wrong count, because the at() calls below need both indexes to exist.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).text, QStringLiteral("Unexpected intValue: 5"));
    EXPECT_TRUE(entries.at(0).file.isEmpty());
    EXPECT_EQ(entries.at(0).line, 0);
    EXPECT_TRUE(entries.at(0).function.isEmpty());
    // Other enumerations keep theirs.
    EXPECT_EQ(entries.at(1).function, QStringLiteral("UserStatus::fromInt"));
}

TEST(PingTimeHistoryTest, KeepsTheLast64Times)
{
    PingTimeHistory history;
    // Appending 1 to 70 overflows the limit by six, so the oldest times 1 to 6 drop out and 7 to
    // 70 remain, which is 64 values.
    for (qint16 i = 1; i <= 70; ++i) {
        history.append(i);
    }
    ASSERT_EQ(history.times().size(), 64);
    EXPECT_EQ(history.times().first(), 7);
    EXPECT_EQ(history.times().last(), 70);
    history.clear();
    EXPECT_TRUE(history.times().isEmpty());
}

// A count above the size gives the whole list, while zero and negative counts give an empty one.
// The result keeps time order, so a count of 2 gives 20, 30 and not 30, 20.
TEST(PingTimeHistoryTest, LastCountTimes)
{
    const PingTimeHistory history = historyOf({ 10, 20, 30 });
    const struct {
        int count;
        QList<qint16> expected;
    } cases[] = {
        { 10, { 10, 20, 30 } },
        { 3, { 10, 20, 30 } },
        { 2, { 20, 30 } },
        { 1, { 30 } },
        { 0, {} },
        { -1, {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(history.last(c.count), c.expected) << c.count;
    }
    EXPECT_TRUE(PingTimeHistory().last(5).isEmpty());
}

// Latency is the mean of the times and jitter the mean absolute step between neighbours. For 100,
// 120, 110 that is 330 / 3 = 110 and (20 + 10) / 2 = 15. Division truncates toward zero, so -7 and
// -8 give -15 / 2 = -7. In the last row the sum is -1, which truncates to 0, and the step of 65535
// is capped at 32767.
TEST(PingTimeHistoryTest, ScoreIsTruncatingAverages)
{
    const struct {
        QList<qint16> times;
        qint16 latency;
        qint16 jitter;
    } cases[] = {
        { {}, 0, 0 },
        { { 250 }, 250, 0 },
        { { 100, 120, 110 }, 110, 15 },
        { { 10, 11 }, 10, 1 },
        { { -7, -8 }, -7, 1 },
        { { 32767, 32767, 32767 }, 32767, 0 },
        // Steps of 65535 would wrap to a negative jitter in 16 bits.
        { { -32768, 32767 }, 0, 32767 },
    };
    for (const auto& c : cases) {
        const PingScore score = historyOf(c.times).pingScore();
        EXPECT_EQ(score.latencyInMillis(), c.latency) << score.toString().toStdString();
        EXPECT_EQ(score.jitterInMillis(), c.jitter) << score.toString().toStdString();
    }
    EXPECT_EQ(PingScore(-3, 15).toString(), QStringLiteral("PingScore[m_latencyInMillis=-3, m_jitterInMillis=15]"));
}

// Inserting under an existing id adds a second list instead of replacing the first. Ids print in
// ascending order, and within one id the list inserted last comes first, so 5={100,120} precedes
// 5={90}. An empty list still prints its id.
TEST(PingTimesTest, PrintsEveryListUnderItsUserId)
{
    PingTimes pingTimes;
    EXPECT_EQ(pingTimes.toString(), QStringLiteral("PingTimes[]"));
    pingTimes.insert(9, { 30 });
    pingTimes.insert(5, { 90 });
    pingTimes.insert(5, { 100, 120 });
    pingTimes.insert(7, {});
    EXPECT_EQ(pingTimes.map().count(5), 2);
    EXPECT_EQ(pingTimes.toString(), QStringLiteral("PingTimes[5={100,120}, 5={90}, 7={}, 9={30}]"));
}

TEST(PelgarServerHealthTest, TextForms)
{
    EXPECT_EQ(PelgarServerHealth().toString(), QStringLiteral("PelgarServerHealth[Null]"));
    // Each member gets its own value, so two swapped members would show in the text. Doubles print
    // with six significant digits and no trailing zeros: 0.1234567 becomes 0.123457 and 100 stays
    // 100.
    const PelgarServerHealth health(1, 2, 3, 4, 5, 6, 7, 8, 12.5, 0.1234567, 100, 9, 10, 11, -1);
    EXPECT_FALSE(health.isNull());
    EXPECT_EQ(health.toString(),
        QStringLiteral("PelgarServerHealth[m_serverUptimeInMillis=1, m_samplingTimestampInMillis=2, "
                       "m_totalDiskSpaceInBytes=3, m_diskSpaceUsedByDatabaseInBytes=4, "
                       "m_diskSpaceUsedByAttachmentsInBytes=5, m_totalRamInBytes=6, m_freeRamInBytes=7, "
                       "m_ramUsedByCurrentProcessInBytes=8, m_totalCpuUsageInPercents=12.5, "
                       "m_cpuUsageByCurrentProcessInPercents=0.123457, m_cpuUsageByMainThreadInPercents=100, "
                       "m_tcpDataInputInBytesPerSecond=9, m_tcpDataOutputInBytesPerSecond=10, "
                       "m_udpDataInputInBytesPerSecond=11, m_udpDataOutputInBytesPerSecond=-1]"));
}

TEST(VideoFrameTest, NullFramesPrintTheirMembers)
{
    // Unlike the health record, a null frame prints all its members. Stream index and timestamps
    // start at -1, while the duration starts at 0.
    const PelgarVideoFrame null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.toString(),
        QStringLiteral("PelgarVideoFrame[m_videoCodingFormat.name()=Undefined, m_encodedData.size()=0, "
                       "m_streamIndex=-1, m_isKeyFrame=false, m_duration=0, m_presentationTimestamp=-1, "
                       "m_decompressionTimestamp=-1, m_timestampsTimeBase=QSize[-1x-1], m_auxiliaryData.size()=0]"));
    // Payloads appear as sizes only, so the 5 and 3 filler bytes show up just as those numbers.
    const PelgarVideoFrame frame(
        VideoCodingFormat::AV1, QByteArray(5, 'x'), 2, true, 40, 1000, 960, QSize(1, 90000), QByteArray(3, 'y'));
    EXPECT_FALSE(frame.isNull());
    EXPECT_EQ(frame.toString(),
        QStringLiteral("PelgarVideoFrame[m_videoCodingFormat.name()=AV1, m_encodedData.size()=5, m_streamIndex=2, "
                       "m_isKeyFrame=true, m_duration=40, m_presentationTimestamp=1000, "
                       "m_decompressionTimestamp=960, m_timestampsTimeBase=QSize[1x90000], "
                       "m_auxiliaryData.size()=3]"));

    const SvcVideoFrame svcNull;
    EXPECT_TRUE(svcNull.isNull());
    EXPECT_EQ(svcNull.toString(),
        QStringLiteral(
            "SvcVideoFrame[m_sequenceNumber=0, m_isKeyFrame=false, m_layers.size()=0, m_originalSize=QSize[-1x-1]]"));
    // The text gives only the number of layers, so the value of the second layer is checked
    // separately through its getter.
    const SvcVideoFrame svc(7, true,
        { SvcVideoFrameLayer(QSize(320, 240), 1, QByteArray("a")), SvcVideoFrameLayer(QSize(640, 480), 2, "bb") },
        QSize(640, 480));
    EXPECT_FALSE(svc.isNull());
    EXPECT_EQ(svc.layers().at(1).layerValue(), 2);
    EXPECT_EQ(svc.toString(),
        QStringLiteral(
            "SvcVideoFrame[m_sequenceNumber=7, m_isKeyFrame=true, m_layers.size()=2, m_originalSize=QSize[640x480]]"));
}

} // namespace
