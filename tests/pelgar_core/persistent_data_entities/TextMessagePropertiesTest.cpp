/*
 * Checks the properties stored with a text message and the two smaller records inside them, the
 * date with duration and the read timestamps. The small records have raw forms made of 64-bit
 * numbers, while the properties are an ArgMap with numbered keys. Properties are written, read
 * back and compared, and hand-made maps then show what happens to missing, wrongly typed, unknown
 * or undefined entries. LogCapture distinguishes silent fallbacks from reported ones. Some members
 * do not come back exactly as they were set, and the text form omits the reactions, so equality
 * and text are tested separately.
 */
#include "TextMessageProperties.h"

#include "ArgMap.h"
#include "ByteArrayWriter.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <functional>

namespace {

// Builds the raw form of the small records: eight bytes for each number, with no type marks or
// lengths between them.
QByteArray int64s(std::initializer_list<qint64> values)
{
    QByteArray bytes;
    for (const qint64 value : values) {
        ByteArrayWriter::appendInt64(&bytes, value);
    }
    return bytes;
}

// Every member gets a value other than its default, so a member that is not written or not read
// shows up in the round trip. The replied-to id 0 counts as such a value, because the default is
// -1. The assignees are ascending without repeats, since reading would otherwise change them.
TextMessageProperties filledProperties()
{
    TextMessageProperties properties;
    properties.setPriority(TextMessagePriority::Blocker);
    properties.setLastEditedUtcMillis(1700000000123);
    properties.setTextMessageReadTimestamps({ { 12, 200 }, { 3, 100 } });
    properties.setIssueType(IssueType::MergeRequest);
    properties.setIssueStatus(IssueStatus::Declined);
    properties.setIssueAssignees({ 4, 8 });
    properties.setDateTimeDuration(DateTimeDuration(1700000000000, 3600000));
    properties.setRepliedToTextMessageId(0);
    properties.textMessageUserReactions().add(UserReaction(QStringLiteral("x"), 3, 10));
    return properties;
}

TEST(DateTimeDurationTest, ByteFormIsEmptyOrSixteenBytes)
{
    EXPECT_TRUE(DateTimeDuration().toByteArray().isEmpty());
    // Both numbers are written lowest byte first: 0x0102 begins with 02 01, and -1 is eight bytes
    // of ff.
    EXPECT_EQ(DateTimeDuration(0x0102, -1).toByteArray(), QByteArray::fromHex("0201000000000000 ffffffffffffffff"));

    LogCapture log;
    EXPECT_TRUE(DateTimeDuration::fromByteArray(QByteArray()).isNull());
    // Sixteen zero bytes are a valid record with date 0 and duration 0. Null is expressed by the
    // length alone, not by zero values.
    const DateTimeDuration zero = DateTimeDuration::fromByteArray(QByteArray(16, '\0'));
    EXPECT_FALSE(zero.isNull());
    EXPECT_EQ(zero, DateTimeDuration(0, 0));
    EXPECT_EQ(DateTimeDuration::fromByteArray(int64s({ -5, 90 })), DateTimeDuration(-5, 90));
    EXPECT_EQ(log.count(), 0);

    // Other lengths than 0 and 16 give a null record and a critical log line. This includes 17, so
    // surplus bytes are refused here, while the read timestamps below ignore them.
    for (const int length : { 15, 17, 1 }) {
        LogCapture lengthLog;
        EXPECT_TRUE(DateTimeDuration::fromByteArray(QByteArray(length, '\1')).isNull());
        EXPECT_EQ(lengthLog.texts(QtCriticalMsg),
            QStringList { QStringLiteral("Wrong serializedForm.length() %1").arg(length) });
    }
}

TEST(DateTimeDurationTest, NullStateCountsInEqualityAndText)
{
    EXPECT_NE(DateTimeDuration(), DateTimeDuration(0, 0));
    EXPECT_EQ(DateTimeDuration().toDebugString(), QStringLiteral("DateTimeDuration[Null]"));
    // The rendered date depends on the machine's settings, so only the text around it is compared.
    // One day after the epoch the year is 1970 in every time zone, which would not hold for the
    // time 0.
    const QString text = DateTimeDuration(86400000, 3600000).toDebugString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("DateTimeDuration[m_dateTimeUtcMillis=86400000 (")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" 1970), m_durationMillis=3600000]"))) << text.toStdString();
}

TEST(TextMessageReadTimestampsTest, RawRecordsInUserOrder)
{
    const TextMessageReadTimestamps timestamps { { 12, 200 }, { 3, 100 } };
    // User 3 is written before user 12, although it was added second.
    EXPECT_EQ(timestamps.toByteArray(), int64s({ 3, 100, 12, 200 }));
    EXPECT_EQ(timestamps.toString(), QStringLiteral("TextMessageReadTimestamps[3:100, 12:200]"));
    EXPECT_EQ(TextMessageReadTimestamps().toString(), QStringLiteral("TextMessageReadTimestamps[]"));
    EXPECT_TRUE(TextMessageReadTimestamps().toByteArray().isEmpty());

    // A record is 16 bytes, the user and the time. Five numbers make 40 bytes, that is two records
    // and 8 bytes left over, which are dropped, as are 15 surplus bytes. When user 5 occurs twice
    // the later time, 2, stays. Seven bytes hold no record and give an empty map. None of this is
    // logged.
    const struct {
        QByteArray bytes;
        TextMessageReadTimestamps expected;
    } cases[] = {
        { int64s({ 3, 100, 12, 200, 77 }), timestamps },
        { int64s({ 3, 100, 12, 200 }) + QByteArray(15, '\1'), timestamps },
        { int64s({ 5, 1, 5, 2 }), { { 5, 2 } } },
        { QByteArray(7, '\1'), {} },
    };
    LogCapture log;
    for (const auto& c : cases) {
        EXPECT_EQ(TextMessageReadTimestamps::fromByteArray(c.bytes), c.expected) << c.bytes.size();
    }
    EXPECT_EQ(log.count(), 0);
}

TEST(TextMessagePropertiesTest, DefaultRecordWritesAllKeysAndReadsBackSilently)
{
    // Members at their defaults are written as well, so the map always has the keys 1 to 9. The
    // silent read afterwards shows that each default is itself a valid stored value.
    const QByteArray bytes = TextMessageProperties().toByteArray();
    ArgMap map;
    ASSERT_TRUE(ArgMap::fromByteArray(bytes, &map));
    EXPECT_EQ(map.size(), 9);
    for (qint16 key = 1; key <= 9; ++key) {
        EXPECT_TRUE(map.contains(key)) << key;
    }
    LogCapture log;
    EXPECT_EQ(TextMessageProperties::fromByteArray(bytes), TextMessageProperties());
    EXPECT_EQ(log.count(), 0);
}

TEST(TextMessagePropertiesTest, EveryMemberRoundTrips)
{
    const TextMessageProperties properties = filledProperties();
    LogCapture log;
    const TextMessageProperties read = TextMessageProperties::fromByteArray(properties.toByteArray());
    EXPECT_EQ(read, properties);
    // Checked on its own to show that the reaction came back with its time under user 3, and does
    // not merely compare equal.
    EXPECT_EQ(read.textMessageUserReactions().reactionOfUser(3).reactedUtcMillis(), 10);
    EXPECT_EQ(read.dateTimeDuration(), DateTimeDuration(1700000000000, 3600000));
    // The static function takes the timestamps straight from the bytes of a whole record, and must
    // agree with what the full read gives.
    EXPECT_EQ(TextMessageProperties::textMessageReadTimestampsFromByteArray(properties.toByteArray()),
        properties.textMessageReadTimestamps());
    EXPECT_EQ(log.count(), 0);
}

// Every member counts in equality; two empty assignee lists are equal whatever their storage
// (one with an allocation, one without: Qt would hand memcmp a null pointer).
TEST(TextMessagePropertiesTest, EveryMemberCountsInEquality)
{
    const TextMessageProperties filled = filledProperties();
    EXPECT_EQ(filled, filledProperties());
    // Each function changes one member of a filled record. A new member needs a line here and a
    // value in filledProperties, or its absence from the equality would go unnoticed.
    const QList<std::function<void(TextMessageProperties&)>> changes = {
        [](TextMessageProperties& p) { p.setPriority(TextMessagePriority::Normal); },
        [](TextMessageProperties& p) { p.setLastEditedUtcMillis(1); },
        [](TextMessageProperties& p) {
            p.setTextMessageReadTimestamps({ { 12, 201 } });
        },
        [](TextMessageProperties& p) { p.setIssueType(IssueType::Task); },
        [](TextMessageProperties& p) { p.setIssueStatus(IssueStatus::Backlog); },
        [](TextMessageProperties& p) { p.setIssueAssignees({ 4 }); },
        [](TextMessageProperties& p) { p.setDateTimeDuration(DateTimeDuration()); },
        [](TextMessageProperties& p) { p.setRepliedToTextMessageId(5); },
        [](TextMessageProperties& p) { p.textMessageUserReactions().add(UserReaction(QStringLiteral("y"), 4, 11)); },
    };
    for (qsizetype i = 0; i < changes.size(); ++i) {
        // A fresh record for each change keeps the changes from adding up, so a difference can
        // come only from the member at index i, which is printed on failure.
        TextMessageProperties changed = filledProperties();
        changes.at(i)(changed);
        EXPECT_FALSE(changed == filled) << i;
    }

    QList<qint64> allocated;
    allocated.reserve(4);
    TextMessageProperties withAllocation;
    withAllocation.setIssueAssignees(allocated);
    EXPECT_TRUE(withAllocation == TextMessageProperties());
    EXPECT_TRUE(TextMessageProperties() == withAllocation);
}

TEST(TextMessagePropertiesTest, MissingKeysTakeTheirReadDefaults)
{
    LogCapture log;
    // Not an ArgMap: the default record, silently.
    EXPECT_EQ(TextMessageProperties::fromByteArray(QByteArray("\xFF", 1)), TextMessageProperties());
    // The function for timestamps alone treats unreadable bytes the same way and returns an empty
    // map.
    EXPECT_TRUE(TextMessageProperties::textMessageReadTimestampsFromByteArray(QByteArray("\xFF", 1)).isEmpty());
    EXPECT_EQ(log.count(), 0);

    // An empty map, as a client sends with most posts: the default record, silently.
    EXPECT_EQ(TextMessageProperties::fromByteArray(QByteArray()), TextMessageProperties());
    EXPECT_EQ(log.count(), 0) << log.texts().join('\n').toStdString();

    // Wrongly typed entries read as missing; unknown keys are ignored.
    ArgMap map;
    // Keys 1 and 4 hold valid numbers and read as Low and Bug. Keys 2 and 8 hold an Int32 where
    // another type is expected, so the edit time falls back to 0 and the replied-to id to -1. Key
    // 5 has the right type but the undefined number 6, which becomes Backlog. Key 7 is absent and
    // leaves the duration null.
    map.setInt8(1, 4);
    map.setInt32(2, 55);
    map.setInt8(4, 3);
    map.setInt8(5, 6);
    map.setInt32(8, 12);
    map.setString(20, QStringLiteral("later"));
    log.clear();
    const TextMessageProperties read = TextMessageProperties::fromByteArray(map.toByteArray());
    EXPECT_EQ(read.priority(), TextMessagePriority::Low);
    EXPECT_EQ(read.lastEditedUtcMillis(), 0);
    EXPECT_EQ(read.issueType(), IssueType::Bug);
    EXPECT_EQ(read.issueStatus(), IssueStatus::Backlog);
    EXPECT_EQ(read.repliedToTextMessageId(), -1);
    EXPECT_TRUE(read.dateTimeDuration().isNull());
    // Only critical messages are ruled out, because the undefined status in key 5 may log a
    // warning.
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty());
}

// An undefined number that a client sends falls back with a warning; a client that sends it
// with every post gets no more than one line a second.
TEST(TextMessagePropertiesTest, UndefinedNumbersWarnWithoutFlooding)
{
    // These three numbers are undefined for the priority, the type and the status, so each read
    // can give up to three warnings.
    ArgMap map;
    map.setInt8(1, 9);
    map.setInt8(4, 0);
    map.setInt8(5, 6);
    const QByteArray bytes = map.toByteArray();
    LogCapture log;
    QElapsedTimer elapsed;
    elapsed.start();
    const int posts = 1000;
    for (int i = 0; i < posts; ++i) {
        const TextMessageProperties read = TextMessageProperties::fromByteArray(bytes);
        // ASSERT ends the test at the first wrong value, where EXPECT could repeat the failure for
        // all thousand reads.
        ASSERT_EQ(read.priority(), TextMessagePriority::Normal);
        ASSERT_EQ(read.issueType(), IssueType::Task);
        ASSERT_EQ(read.issueStatus(), IssueStatus::Backlog);
    }
    // Whole seconds, rounded down. A loop of 400 ms gives 0 and allows 3 * (0 + 1) = 3 lines; one
    // of 2500 ms gives 2 and allows 9. The bound follows the running time, so a slow machine does
    // not fail the test.
    const qint64 seconds = elapsed.elapsed() / 1000;
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty()) << log.texts(QtCriticalMsg).size();
    const QStringList warnings = log.texts(QtWarningMsg);
    // With no critical lines and a total equal to the number of warnings, nothing was logged at
    // any other level either.
    EXPECT_EQ(log.count(), warnings.size());
    // One line per enumeration and second at most (an earlier test may have had the first).
    EXPECT_LE(warnings.size(), 3 * (seconds + 1)) << warnings.join('\n').toStdString();
    for (const QString& warning : warnings) {
        EXPECT_TRUE(warning.startsWith(QLatin1String("Unexpected value: "))) << warning.toStdString();
    }
}

TEST(TextMessagePropertiesTest, AssigneesAreWrittenAsGivenAndReadSorted)
{
    TextMessageProperties properties;
    // The setter and the writer keep order and repeats, so key 6 holds 5, 2, 5, 9. Sorting and
    // removal of repeats happen on reading, which gives 2, 5, 9.
    properties.setIssueAssignees({ 5, 2, 5, 9 });
    ArgMap map;
    ASSERT_TRUE(ArgMap::fromByteArray(properties.toByteArray(), &map));
    EXPECT_EQ(map.getInt64List(6, {}), (QList<qint64> { 5, 2, 5, 9 }));

    const TextMessageProperties read = TextMessageProperties::fromByteArray(properties.toByteArray());
    EXPECT_EQ(read.issueAssignees(), (QList<qint64> { 2, 5, 9 }));
    // A record with unsorted or repeated assignees therefore does not equal its own copy read from
    // bytes. Code that compares the two has to set a sorted list without repeats.
    EXPECT_NE(read, properties);
}

TEST(TextMessagePropertiesTest, TextFormLeavesTheReactionsOut)
{
    EXPECT_EQ(TextMessageProperties().toString(),
        QStringLiteral("TextMessageProperties[m_priority.name()=Normal, m_lastEditedUtcMillis=0, "
                       "m_textMessageReadTimestamps=TextMessageReadTimestamps[], m_issueType.name()=Task, "
                       "m_issueStatus.name()=Backlog, m_issueAssignees={}, "
                       "m_dateTimeDuration.toDebugString()=DateTimeDuration[Null], m_repliedToTextMessageId=-1]"));

    TextMessageProperties properties = filledProperties();
    // The duration is set to null because its text would contain a rendered date, which cannot be
    // compared with a fixed string.
    properties.setDateTimeDuration(DateTimeDuration());
    EXPECT_EQ(properties.toString(),
        QStringLiteral("TextMessageProperties[m_priority.name()=Blocker, m_lastEditedUtcMillis=1700000000123, "
                       "m_textMessageReadTimestamps=TextMessageReadTimestamps[3:100, 12:200], "
                       "m_issueType.name()=MergeRequest, m_issueStatus.name()=Declined, m_issueAssignees={4,8}, "
                       "m_dateTimeDuration.toDebugString()=DateTimeDuration[Null], m_repliedToTextMessageId=0]"));

    // The copy differs by one added reaction only. The records are unequal while their texts
    // match, so the text form must not be used to detect changes.
    TextMessageProperties otherReactions = properties;
    otherReactions.textMessageUserReactions().add(UserReaction(QStringLiteral("y"), 4, 11));
    EXPECT_NE(otherReactions, properties);
    EXPECT_EQ(otherReactions.toString(), properties.toString());
}

} // namespace
