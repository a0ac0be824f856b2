/*
 * Checks how the convertor decodes two kinds of blob from the previous format: the metadata of a
 * message and the profile fields of a user. Each test walks through a table of hand-built blobs,
 * calls the static convertor function directly without a database, and compares both the decoded
 * values and the complete list of logged warnings. Damaged input is expected to cost only the
 * damaged part where the list itself can be read, and everything where it cannot.
 */
#include "HandBuiltItems.h"
#include "LogCapture.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"
#include "UserProperties.h"
#include "V8DatabaseFile.h"
#include "V8ToV9DatabaseConvertor.h"

#include <QDate>

#include <gtest/gtest.h>

#include <functional>

using namespace hand_built_items;
using v8_records::profileField;

namespace {

// A null expect means that the properties must come out as they went in. The type is the one
// expected after the call; since the call starts with Regular, that value means the blob left it
// alone.
struct MetadataCase {
    const char* name;
    QByteArray metadata;
    TextMessageType type;
    std::function<void(TextMessageProperties*)> expect; // the changes to the caller's properties
    QStringList warnings;
};

// The metadata is a flat list in which int8 keys and their values alternate. The number in a
// warning is the index of the item at fault, counted from 0: in "value of the wrong type" the
// values are items 1 and 3. With an odd count the missing value is reported one past the end, at 3
// for three items, and the complete pair before it still takes effect.
TEST(V8RecordDecodingTest, MessageMetadata)
{
    const QByteArray lastEdited = littleEndian<qint64>(1700000000123);
    // Pairs of an id and a time with no count in front, so the length alone tells how many there
    // are: 32 bytes make the two pairs 7 at 100 and 9 at 200.
    const QByteArray readTimestamps
        = littleEndian<qint64>(7) + littleEndian<qint64>(100) + littleEndian<qint64>(9) + littleEndian<qint64>(200);
    // The start in milliseconds and then the duration, here one hour.
    const QByteArray meeting = littleEndian<qint64>(1700000000000) + littleEndian<qint64>(3600000);
    // Byte arrays with a zero byte need their length given, or they would end at that byte. In the
    // damaged property block the warnings name the index of the key even when the value is wrong:
    // the int8 value is item 5 and is reported at 4. The empty list of read timestamps at its end
    // changes nothing and gives no warning. The oversized blob begins with a good pair, yet
    // nothing of it may be applied.
    const MetadataCase cases[] = {
        { "empty", QByteArray(), TextMessageType::Regular, nullptr, {} },
        { "issue of type bug", int8(1) + int16(256) + int8(4) + int8(3), TextMessageType::Issue,
            [](TextMessageProperties* p) { p->setIssueType(IssueType::Bug); }, {} },
        { "meeting with its time, status and assignee",
            int8(1) + int16(512) + int8(2) + byteArray(meeting) + int8(3) + int8(5) + int8(5) + int64(42),
            TextMessageType::Meeting,
            [](TextMessageProperties* p) {
                // The Meeting type itself comes from the value 512 and is checked apart, as it is
                // not part of the properties.
                p->setDateTimeDuration(DateTimeDuration(1700000000000, 3600000));
                p->setIssueStatus(IssueStatus::Done);
                p->setIssueAssignees({ 42 });
            },
            {} },
        { "empty meeting time changes nothing", int8(2) + byteArray(QByteArray()), TextMessageType::Regular, nullptr,
            {} },
        { "a later key overrides", int8(4) + int8(2) + int8(4) + int8(6), TextMessageType::Regular,
            [](TextMessageProperties* p) { p->setIssueType(IssueType::FeatureRequest); }, {} },
        { "odd item count", int8(1) + int16(256) + int8(3), TextMessageType::Issue, nullptr,
            { "Incorrect metadata value type at 3" } },
        { "unknown key, then a good pair", int8(7) + int8(0) + int8(4) + int8(2), TextMessageType::Regular,
            [](TextMessageProperties* p) { p->setIssueType(IssueType::Subtask); }, { "Incorrect metadata type at 0" } },
        { "key of the wrong type", int16(1) + int16(256), TextMessageType::Regular, nullptr,
            { "Incorrect metadata type at 0" } },
        { "value of the wrong type", int8(1) + int8(1) + int8(5) + int32(42), TextMessageType::Regular, nullptr,
            { "Incorrect metadata value type at 1", "Incorrect metadata value type at 3" } },
        { "no list", QByteArray("\xff\x00", 2), TextMessageType::Regular, nullptr,
            { "Incorrect serialized message metadata data" } },
        { "property block",
            int8(6)
                + byteArray(int16(1) + byteArray(lastEdited + "tail") + int16(2) + byteArray(readTimestamps) + int16(3)
                    + byteArray("dropped")),
            TextMessageType::Regular,
            [](TextMessageProperties* p) {
                // Only the first eight bytes of the value count, so the "tail" behind them is
                // ignored. Key 3 is accepted without a warning and leaves no trace.
                p->setLastEditedUtcMillis(1700000000123);
                p->setTextMessageReadTimestamps({ { 7, 100 }, { 9, 200 } });
            },
            {} },
        { "damaged property block",
            int8(6)
                + byteArray(int16(1) + byteArray("1234") + int16(9) + byteArray("x") + int16(2) + int8(1) + int16(2)
                    + byteArray(QByteArray())),
            TextMessageType::Regular, nullptr,
            { "Failed to read last edited timestamp", "Incorrect property key type at 2",
                "Incorrect property data type at 4" } },
        { "property block of no list", int8(6) + byteArray("\xff"), TextMessageType::Regular, nullptr,
            { "Incorrect metadata properties data" } },
        { "oversized", int8(4) + int8(3) + byteArray(QByteArray(V8ToV9DatabaseConvertor::kMaxSerializedRecordSize, 0)),
            TextMessageType::Regular, nullptr, { "Incorrect serialized message metadata data" } },
    };
    for (const MetadataCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller's values: what the blob does not mention must survive.
        TextMessageType type = TextMessageType::Regular;
        TextMessageProperties properties;
        // A value that no blob in the table sets, so that a convertor resetting the properties
        // would be noticed.
        properties.setPriority(TextMessagePriority::High);
        TextMessageProperties expected = properties;
        if (c.expect) {
            c.expect(&expected);
        }
        // A new capture for each case, set up just before the call, keeps the warnings of one case
        // out of the next.
        LogCapture log;
        V8ToV9DatabaseConvertor::processSerializedTextMessageMetadata(c.metadata, &type, &properties);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(properties, expected) << properties.toString().toStdString();
        // The lists must be equal in content and order, so an unexpected extra warning fails the
        // case too.
        EXPECT_EQ(log.texts(QtWarningMsg), c.warnings);
    }
}

// Here the expected value is a whole object, because the profile function returns new properties
// instead of changing the caller's.
struct ProfileCase {
    const char* name;
    QByteArray fields;
    UserProperties expected;
    QStringList warnings;
};

// A profile in which only the three given values can be set and the rest stays empty. The e-mail
// address goes through its setter even when it is null, as it is in each case below.
UserProperties v8ExpectedProfile(const QString& firstName, const QDate& dateOfBirth, const QString& email)
{
    UserProperties properties(QString(), firstName, QString(), QString(), QString(), dateOfBirth, QString(), QString(),
        QString(), {}, {}, {}, {}, GlobalPermissions(), false, false);
    properties.setEmailAddress(email);
    return properties;
}

TEST(V8RecordDecodingTest, ProfileFields)
{
    // Every key from 1 to 13 once. Of the two e-mail addresses only the first is expected to
    // survive, while both phone numbers and both postal addresses are kept.
    const QByteArray everyField = profileField(1, string("Dr")) + profileField(2, string("Ada"))
        + profileField(3, string("King")) + profileField(4, string("Lovelace")) + profileField(5, string("ada"))
        + profileField(6, int64(2451545)) + profileField(7, string("Analyst")) + profileField(8, string("R&D"))
        + profileField(9, string("Engines")) + profileField(10, v8_records::stringList({ "+1 555", "+44 20" }))
        + profileField(11, v8_records::stringList({ "ada@example.org", "second@example.org" }))
        + profileField(12, v8_records::stringList({ "https://example.org/ada" }))
        + profileField(13, v8_records::stringList({ "12 St James's Square", "Ockham Park" }));
    const UserProperties everyFieldExpected("Dr", "Ada", "King", "Lovelace", "ada", QDate(2000, 1, 1), "Analyst", "R&D",
        "Engines", { "+1 555", "+44 20" }, { "ada@example.org" }, { "https://example.org/ada" },
        { "12 St James's Square", "Ockham Park" }, GlobalPermissions(), false, false);

    // The dates try the limits of QDate: 784354017364 is its last Julian day and is kept, one more
    // gives a null date, and so does one day before its first. The value -1 lies within that range
    // but still means no date. None of these gives a warning. In the last case the items 0 to 4
    // each fail in their own way, and the good item 5 still sets the first name.
    const ProfileCase cases[] = {
        { "every field", everyField, everyFieldExpected, {} },
        { "empty", QByteArray(), v8ExpectedProfile(QString(), QDate(), QString()), {} },
        { "no list", QByteArray("\x1b", 1), UserProperties(), { "Invalid serialized profile fields data" } },
        { "no date of birth", profileField(6, int64(-1)), v8ExpectedProfile(QString(), QDate(), QString()), {} },
        { "date of birth past the last date", profileField(6, int64(784354017365)),
            v8ExpectedProfile(QString(), QDate(), QString()), {} },
        { "date of birth before the first date", profileField(6, int64(-784350574880)),
            v8ExpectedProfile(QString(), QDate(), QString()), {} },
        { "last date of birth", profileField(6, int64(784354017364)),
            v8ExpectedProfile(QString(), QDate::fromJulianDay(784354017364), QString()), {} },
        { "a later field overrides", profileField(2, string("Ann")) + profileField(2, string("Bea")),
            v8ExpectedProfile("Bea", QDate(), QString()), {} },
        { "damaged items are skipped",
            int8(2) + byteArray("\xff") + profileField(14, string("x")) + byteArray(int8(2) + string("x"))
                + profileField(2, int64(5)) + profileField(2, string("Ada")),
            v8ExpectedProfile("Ada", QDate(), QString()),
            { "Serialized profile field at 0 has incorrect type", "Failed to deserialize profile field at 1",
                "Invalid type of profile field at 2", "Invalid type of profile field at 3",
                "Invalid value of profile field at 4" } },
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // No earlier values are passed in, so fields missing from the blob must come out empty.
        const UserProperties properties = V8ToV9DatabaseConvertor::userPropsFromSerializedProfileFields(c.fields);
        EXPECT_EQ(properties, c.expected) << properties.toString().toStdString();
        EXPECT_EQ(log.texts(QtWarningMsg), c.warnings);
    }
}

} // namespace
