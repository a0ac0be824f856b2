/*
 * Checks the unread message summary, the issue chart query with its chart, and the recipients of a
 * broadcast. For the summary and the recipients, the expected bytes are assembled by hand with
 * ArgList and compared with what the type writes, then read back under a LogCapture, so the layout
 * itself is fixed and not just the round trip. Queries are run against a table of issues and then
 * used as hash keys. The issue and query helpers supply defaults so that a case names only what
 * matters to it.
 */
#include "IssueChart.h"
#include "IssueChartQuery.h"
#include "TextMessageBroadcastRecipients.h"
#include "TextMessageProperties.h"
#include "UnreadTextMessagesSummary.h"

#include "ArgList.h"

#include "LogCapture.h"
#include "TestPrinters.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

using IdSets = QMap<qint64, FlatSet<qint64>>;

TEST(UnreadTextMessagesSummaryTest, ByteFormAndCounts)
{
    // Rooms and ids are given in descending order, but the bytes list them ascending: the user id
    // 7, then room 1 with its ids, then room 3 with 30, 31. The order is fixed, so equal summaries
    // give equal bytes.
    const UnreadTextMessagesSummary summary(7, IdSets { { 3, { 31, 30 } }, { 1, { 12 } } });
    ArgList expected;
    expected.appendInt64(7);
    expected.appendInt64(1);
    expected.appendInt64List({ 12 });
    expected.appendInt64(3);
    expected.appendInt64List({ 30, 31 });
    EXPECT_EQ(summary.toByteArray(), expected.toByteArray());

    LogCapture log;
    const UnreadTextMessagesSummary read = UnreadTextMessagesSummary::fromByteArray(expected.toByteArray());
    EXPECT_FALSE(read.isNull());
    EXPECT_EQ(read.userId(), 7);
    EXPECT_EQ(read.unreadTextMessageIdsByRoomId(), summary.unreadTextMessageIdsByRoomId());
    EXPECT_EQ(read.unreadTextMessagesCount(3), 2);
    EXPECT_EQ(read.unreadTextMessagesCount(1), 1);
    // A room without an entry counts as zero, and so does any room asked of the null summary.
    EXPECT_EQ(read.unreadTextMessagesCount(5), 0);
    EXPECT_EQ(UnreadTextMessagesSummary().unreadTextMessagesCount(3), 0);

    // A user id with no rooms after it is a complete summary. It is not null, unlike the result of
    // reading empty bytes below.
    ArgList userOnly;
    userOnly.appendInt64(7);
    const UnreadTextMessagesSummary noRooms = UnreadTextMessagesSummary::fromByteArray(userOnly.toByteArray());
    EXPECT_FALSE(noRooms.isNull());
    EXPECT_TRUE(noRooms.unreadTextMessageIdsByRoomId().isEmpty());
    EXPECT_EQ(UnreadTextMessagesSummary(7, {}).toByteArray(), userOnly.toByteArray());

    // Null and empty bytes stand for each other in both directions, and neither direction logs.
    EXPECT_TRUE(UnreadTextMessagesSummary::fromByteArray(QByteArray()).isNull());
    EXPECT_TRUE(UnreadTextMessagesSummary().toByteArray().isEmpty());
    EXPECT_EQ(log.count(), 0);

    // Ids are sorted and freed of repeats; a repeated room replaces the earlier set.
    ArgList unsorted;
    // Room 3 comes twice, first with 9 and then with 31, 30, 31. The second list wins as a whole,
    // so 9 is gone and 30, 31 remain.
    unsorted.appendInt64(7);
    unsorted.appendInt64(3);
    unsorted.appendInt64List({ 9 });
    unsorted.appendInt64(3);
    unsorted.appendInt64List({ 31, 30, 31 });
    EXPECT_EQ(UnreadTextMessagesSummary::fromByteArray(unsorted.toByteArray()).unreadTextMessageIdsByRoomId(),
        (IdSets { { 3, { 30, 31 } } }));
}

// A summary of counts, as the storage cache holds them: no ids, and no byte form of its own.
TEST(UnreadTextMessagesSummaryTest, CountsWithoutIds)
{
    // Rooms 5 and 6 have the counts 0 and -1. Neither appears in the counts by room below, where
    // only positive counts are kept.
    const UnreadTextMessagesSummary counts
        = UnreadTextMessagesSummary::fromCounts(7, QMap<qint64, qint32> { { 1, 1 }, { 3, 2 }, { 5, 0 }, { 6, -1 } });
    EXPECT_FALSE(counts.isNull());
    EXPECT_FALSE(counts.hasIds());
    EXPECT_EQ(counts.userId(), 7);
    EXPECT_EQ(counts.unreadTextMessagesCount(3), 2);
    EXPECT_EQ(counts.unreadTextMessagesCount(5), 0);
    EXPECT_EQ(counts.unreadTextMessagesCount(9), 0);
    EXPECT_TRUE(counts.unreadTextMessageIdsByRoomId().isEmpty());
    // Empty bytes read back as the null summary, so a summary of counts would lose even its user
    // id if it were stored this way.
    EXPECT_TRUE(counts.toByteArray().isEmpty());
    // The same counts as a summary of the ids gives.
    const UnreadTextMessagesSummary ids(7, IdSets { { 3, { 31, 30 } }, { 1, { 12 } }, { 5, {} } });
    EXPECT_TRUE(ids.hasIds());
    // Room 5 is left out on both sides: here its count is zero, and in the summary of ids its set
    // is empty. This makes the two maps comparable.
    EXPECT_EQ(counts.unreadTextMessagesCountByRoomId(), (QMap<qint64, qint32> { { 1, 1 }, { 3, 2 } }));
    EXPECT_EQ(ids.unreadTextMessagesCountByRoomId(), counts.unreadTextMessagesCountByRoomId());
}

TEST(UnreadTextMessagesSummaryTest, UnreadableBytesGiveTheNullSummary)
{
    // Arguments 0 and 1 are the user and the room, so the missing list is reported at index 2. In
    // the second case the user id is an Int32, which is not accepted in place of an Int64.
    ArgList roomWithoutList;
    roomWithoutList.appendInt64(7);
    roomWithoutList.appendInt64(3);
    ArgList wrongUser;
    wrongUser.appendInt32(7);
    const struct {
        QByteArray bytes;
        const char* logText;
    } cases[] = {
        { roomWithoutList.toByteArray(), "\"Cannot read QList<qint64> by index 2\"" },
        { wrongUser.toByteArray(), "\"Cannot read qint64 by index 0\"" },
        { QByteArray("\xFF", 1), "\"Cannot create ArgList from QByteArray\"" },
    };
    for (const auto& c : cases) {
        // The capture is made anew for each case, so the comparison with a single line is not
        // disturbed by earlier cases. The inner quotes are part of the logged text.
        LogCapture log;
        EXPECT_TRUE(UnreadTextMessagesSummary::fromByteArray(c.bytes).isNull()) << c.logText;
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { QString::fromLatin1(c.logText) });
    }
}

TextMessageProperties issue(const QList<qint64>& assignees, IssueStatus status = IssueStatus::ToDo,
    IssueType type = IssueType::Bug, TextMessagePriority priority = TextMessagePriority::High)
{
    TextMessageProperties properties;
    properties.setIssueAssignees(assignees);
    properties.setIssueStatus(status);
    properties.setIssueType(type);
    properties.setPriority(priority);
    return properties;
}

// The parameters stand in a different order from the constructor's, with the assignees and the
// flag first, so that most cases can leave out the rest. An omitted set is empty and sets no
// condition.
IssueChartQuery query(const FlatSet<qint64>& assignees, bool includeWithoutAssignees,
    const FlatSet<IssueStatus>& statuses = {}, const FlatSet<qint64>& userIds = {}, const FlatSet<qint64>& roomIds = {},
    const FlatSet<IssueType>& types = {}, const FlatSet<TextMessagePriority>& priorities = {})
{
    return IssueChartQuery(userIds, roomIds, assignees, types, statuses, priorities, includeWithoutAssignees);
}

TEST(IssueChartQueryTest, Accepts)
{
    // An empty set accepts any value, and conditions of different kinds must hold together.
    // Assignees are special because of the flag: {4} without it accepts issues that have 4 among
    // their assignees, {4} with it also accepts unassigned ones, and the flag with an empty set
    // accepts unassigned issues only. So the flag narrows an otherwise open query but widens one
    // that names assignees. The numbers after the query are the author and the room.
    const struct {
        const char* what;
        IssueChartQuery query;
        qint64 userId;
        qint64 roomId;
        TextMessageProperties properties;
        bool accepted;
    } cases[] = {
        { "no conditions, assigned", query({}, false), 1, 2, issue({ 4 }), true },
        { "no conditions, unassigned", query({}, false), 1, 2, issue({}), true },
        { "assignee set, unassigned", query({ 4 }, false), 1, 2, issue({}), false },
        { "assignee set, one of them", query({ 4 }, false), 1, 2, issue({ 4, 8 }), true },
        { "assignee set, none of them", query({ 4 }, false), 1, 2, issue({ 5, 8 }), false },
        { "only unassigned, unassigned", query({}, true), 1, 2, issue({}), true },
        { "only unassigned, assigned", query({}, true), 1, 2, issue({ 4 }), false },
        { "assignee or unassigned, unassigned", query({ 4 }, true), 1, 2, issue({}), true },
        { "assignee or unassigned, other", query({ 4 }, true), 1, 2, issue({ 9 }), false },
        { "status Done, ToDo", query({}, false, { IssueStatus::Done }), 1, 2, issue({}), false },
        { "status Done, Done", query({}, false, { IssueStatus::Done }), 1, 2, issue({}, IssueStatus::Done), true },
        { "author", query({}, false, {}, { 1, 5 }), 5, 2, issue({}), true },
        { "other author", query({}, false, {}, { 1, 5 }), 3, 2, issue({}), false },
        { "room", query({}, false, {}, {}, { 2 }), 1, 2, issue({}), true },
        { "other room", query({}, false, {}, {}, { 2 }), 1, 3, issue({}), false },
        { "type", query({}, false, {}, {}, {}, { IssueType::Epic, IssueType::Bug }), 1, 2, issue({}), true },
        { "other type", query({}, false, {}, {}, {}, { IssueType::Epic }), 1, 2, issue({}), false },
        { "priority", query({}, false, {}, {}, {}, {}, { TextMessagePriority::High }), 1, 2, issue({}), true },
        { "other priority", query({}, false, {}, {}, {}, {}, { TextMessagePriority::Low }), 1, 2, issue({}), false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.query.accepts(c.userId, c.roomId, c.properties), c.accepted) << c.what;
    }
}

TEST(IssueChartQueryTest, EqualQueriesHashEqually)
{
    // The statuses are listed in opposite orders, which FlatSet evens out, so both queries hold
    // the same values.
    const IssueChartQuery a = query({ 4 }, false, { IssueStatus::Done, IssueStatus::ToDo }, { 1 });
    const IssueChartQuery b = query({ 4 }, false, { IssueStatus::ToDo, IssueStatus::Done }, { 1 });
    EXPECT_EQ(a, b);
    // Equal keys must hash equally under the same seed, or QHash would not find them. Nothing is
    // asserted about the hashes of unequal queries, since collisions are allowed.
    EXPECT_EQ(qHash(a, 17), qHash(b, 17));
    EXPECT_NE(a, query({ 4 }, true, { IssueStatus::Done, IssueStatus::ToDo }, { 1 }));
    // The id 1 moves from the users to the rooms here, so equality has to compare each set with
    // its own counterpart.
    EXPECT_NE(a, query({ 4 }, false, { IssueStatus::Done, IssueStatus::ToDo }, {}, { 1 }));

    QHash<IssueChartQuery, IssueChart> charts;
    // The chart is stored under a and fetched through b, which needs both the hash and the
    // equality to agree.
    charts.insert(a, IssueChart({ { IssueStatus::Done, { 10 } } }, { 2 }, { 1 }, { 4 }));
    EXPECT_EQ(charts.value(b).issueIdsByIssueStatus().value(IssueStatus::Done).list(), QList<qint64> { 10 });
    EXPECT_FALSE(charts.contains(query({ 4 }, true, { IssueStatus::Done, IssueStatus::ToDo }, { 1 })));
    EXPECT_TRUE(IssueChart().issueIdsByIssueStatus().isEmpty());
}

TEST(TextMessageBroadcastRecipientsTest, ByteFormKeepsOrderAndRepeats)
{
    // The user ids stay a plain list: 9, 4, 9 is neither sorted nor freed of its repeat, unlike
    // the sets of ids in the unread summary.
    const TextMessageBroadcastRecipients recipients({ 9, 4, 9 }, false, { 3 }, true);
    ArgList expected;
    expected.appendInt64List({ 9, 4, 9 });
    expected.appendBool(false);
    expected.appendInt64List({ 3 });
    expected.appendBool(true);
    EXPECT_EQ(recipients.toByteArray(), expected.toByteArray());

    // A fifth argument after the four known ones is ignored on reading, without a log line.
    expected.appendString(QStringLiteral("later"));
    LogCapture log;
    const TextMessageBroadcastRecipients read = TextMessageBroadcastRecipients::fromByteArray(expected.toByteArray());
    EXPECT_EQ(read.toString(), recipients.toString());
    EXPECT_EQ(read.userIdsToSendTo(), (QList<qint64> { 9, 4, 9 }));
    EXPECT_TRUE(TextMessageBroadcastRecipients::fromByteArray(QByteArray()).isNull());
    EXPECT_TRUE(TextMessageBroadcastRecipients().toByteArray().isEmpty());
    EXPECT_EQ(log.count(), 0);

    // The first call takes off the extra string and the second the closing flag. Three arguments
    // remain, at indexes 0 to 2, so the read fails at index 3 and gives the null value.
    expected.removeLast();
    expected.removeLast();
    EXPECT_TRUE(TextMessageBroadcastRecipients::fromByteArray(expected.toByteArray()).isNull());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "\"Cannot read bool by index 3\"" });
}

TEST(TextMessageBroadcastRecipientsTest, TextForm)
{
    // The two flags differ, so a text that swapped them would not match.
    EXPECT_EQ(TextMessageBroadcastRecipients({ 4, 9 }, false, {}, true).toString(),
        QStringLiteral("TextMessageBroadcastRecipients[m_userIdsToSendTo={4,9}, m_isSendToAllUsers=false, "
                       "m_roomIdsToSendTo={}, m_isSendToAllRooms=true]"));
    EXPECT_EQ(TextMessageBroadcastRecipients().toString(), QStringLiteral("TextMessageBroadcastRecipients[Null]"));
}

} // namespace
