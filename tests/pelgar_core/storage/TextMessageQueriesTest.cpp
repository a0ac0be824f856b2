/*
 * Checks the message queries that feed synchronisation, history, read marks and charts. Most tests
 * insert a small set of messages whose ids, rooms, parents and times are chosen so that a wrong
 * filter or bound changes the result, then compare it with values written out by hand. Read marks
 * live in a message's properties, so marking changes the unread summary but not the last-modified
 * time that the page checksum is built on. The meaning of a parent below zero differs between
 * queries: the discussion chart counts it as main thread, the id range by time does not.
 */
#include "DiscussionChart.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "IssueChart.h"
#include "IssueChartQuery.h"
#include "MessageStorageTestFixture.h"
#include "TimeRange.h"
#include "UnreadTextMessagesSummary.h"

namespace {

// Mirrors the time the fixture gives a message by default, for example 4001 for message 4. The two
// have to change together, or the expected checksums no longer match.
qint64 lastModifiedOfQueriesTestMessage(qint64 textMessageId)
{
    return textMessageId * 1000 + 1;
}

TEST_F(MessageStorageTest, SummaryChecksumCoversPagesOfIdsAndLastModifiedTimes)
{
    // Message 3 is a reply and still belongs in the map and the checksum. Message 6 below is in
    // another room and must stay out.
    for (qint64 id = 1; id <= 5; ++id) {
        addMessage(id, 1, 10, id == 3 ? 1 : 0);
    }
    addMessage(6, 1, 20);
    const auto pair = [](qint64 id) { return std::pair<qint64, qint64>(id, lastModifiedOfQueriesTestMessage(id)); };

    EXPECT_EQ(messages()->selectTextMessageIdToLastModifiedByRoomId(10),
        (EntityIdToLastModifiedMap { { 1, 1001 }, { 2, 2001 }, { 3, 3001 }, { 4, 4001 }, { 5, 5001 } }));
    const QByteArray checksum = messages()->selectTextMessagePagesChecksum(10, 2);
    EXPECT_EQ(checksum.size(), 20);
    // Five messages in pages of two make the pages 1 and 2, 3 and 4, and 5 alone. The last page is
    // hashed though it is not full.
    EXPECT_EQ(checksum, expectedChecksum({ { pair(1), pair(2) }, { pair(3), pair(4) }, { pair(5) } }));
    // Below 1, one message per page.
    const QByteArray onePerPage = expectedChecksum({ { pair(1) }, { pair(2) }, { pair(3) }, { pair(4) }, { pair(5) } });
    // Zero and negative page sizes are treated as one, so neither can lead to a division by zero
    // or an endless page.
    EXPECT_EQ(messages()->selectTextMessagePagesChecksum(10, 0), onePerPage);
    EXPECT_EQ(messages()->selectTextMessagePagesChecksum(10, -3), onePerPage);
    // No messages: the digest of nothing.
    EXPECT_EQ(messages()->selectTextMessagePagesChecksum(30, 2),
        QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha1));

    // Reading leaves the synchronisation data alone; a change does not.
    messages()->setTextMessagesReadTimestamp({ 4 }, 2, 999);
    // Marking as read rewrites the properties but not the last-modified time. If it touched the
    // time, each reader would make the room look changed to whoever compares checksums.
    EXPECT_EQ(messages()->selectTextMessagePagesChecksum(10, 2), checksum);
    // Only message 4 gets a new time, so only the second page differs in the expected checksum;
    // the ids and the division into pages stay the same.
    TextMessage changed = messages()->selectTextMessageByTextMessageId(4);
    changed.setLastModifiedUtcMillis(7777);
    messages()->updateTextMessage(changed);
    EXPECT_EQ(messages()->selectTextMessagePagesChecksum(10, 2),
        expectedChecksum({ { pair(1), pair(2) }, { pair(3), { 4, 7777 } }, { pair(5) } }));
}

TEST_F(MessageStorageTest, RangedLastModifiedMapIncludesBothEnds)
{
    // Message 3 goes to room 20, which leaves a gap in the range. From 2 to 5 the map holds 2, 4
    // and 5.
    for (qint64 id = 1; id <= 5; ++id) {
        addMessage(id, 1, id == 3 ? 20 : 10);
    }
    EXPECT_EQ(messages()->selectTextMessageIdToLastModifiedByRoomIdAndRange(10, EntityIdRange(2, 5)),
        (EntityIdToLastModifiedMap { { 2, 2001 }, { 4, 4001 }, { 5, 5001 } }));
    EXPECT_EQ(messages()->selectTextMessageIdToLastModifiedByRoomIdAndRange(10, EntityIdRange(4, 4)),
        (EntityIdToLastModifiedMap { { 4, 4001 } }));
    // A range whose start lies beyond its end matches nothing and is not swapped into order.
    EXPECT_TRUE(messages()->selectTextMessageIdToLastModifiedByRoomIdAndRange(10, EntityIdRange(4, 2)).isEmpty());
}

TEST_F(MessageStorageTest, LatestMessagesOfARoom)
{
    // Ids 1 to 120 go to room 10 and 121 to 125 to room 20, so the newest messages overall are the
    // wrong ones. Multiples of 7 are replies, which this select must include.
    for (qint64 id = 1; id <= 125; ++id) {
        addMessage(id, 1, id > 120 ? 20 : 10, id % 7 == 0 ? 1 : 0);
    }
    const auto range = [](qint64 first, qint64 last) {
        QList<qint64> ids;
        for (qint64 id = first; id <= last; ++id) {
            ids.append(id);
        }
        return ids;
    };
    const TextMessageSet latest = messages()->selectLatestTextMessagesInRoom(10, 0, 50);
    // The newest 50 of 120 are 71 to 120, and they come back in ascending order although the limit
    // counts from the end.
    EXPECT_EQ(idsOf(latest), range(71, 120));
    EXPECT_EQ(latest.value(77), message(77, 1, 10, 1));
    // The second argument is an exclusive lower bound: above 100 only 101 to 120 remain, 20
    // messages, fewer than the limit. With the newest id 120 as the bound, nothing is left, as the
    // last check shows.
    EXPECT_EQ(idsOf(messages()->selectLatestTextMessagesInRoom(10, 100, 50)), range(101, 120));
    // A negative limit is no limit.
    EXPECT_EQ(idsOf(messages()->selectLatestTextMessagesInRoom(10, 0, -1)), range(1, 120));
    EXPECT_TRUE(messages()->selectLatestTextMessagesInRoom(10, 120, 50).isEmpty());
}

TEST_F(MessageStorageTest, HistoryWindowsStayInOneThread)
{
    // Main thread 1, 2, 4, 6, 8; replies to 2: 3, 5, 7; 9 in another room.
    for (const qint64 id : { 1, 2, 4, 6, 8 }) {
        addMessage(id, 1, 10);
    }
    // The replies have ids between those of the main thread, so a window that ignored the parent
    // would pick up messages of both.
    for (const qint64 id : { 3, 5, 7 }) {
        addMessage(id, 2, 10, 2);
    }
    addMessage(9, 1, 20);

    // One window: parent 0 selects the main thread, another value the replies to that message. The
    // message id is the bound and is itself never part of the result.
    struct Case {
        bool before;
        qint64 parent;
        qint64 textMessageId;
        int limit;
        QList<qint64> expected;
    };
    // The limit keeps the messages nearest to the bound, in ascending order: before 8 with limit 2
    // gives 4 and 6, not 1 and 2. The bound need not be in the thread, or exist at all: after 5, a
    // reply, the main thread continues with 6 and 8, and before 100 it ends with them.
    const QList<Case> cases = {
        { true, 0, 8, 2, { 4, 6 } },
        { true, 0, 8, -1, { 1, 2, 4, 6 } },
        { true, 0, 100, 2, { 6, 8 } },
        { true, 2, 7, 10, { 3, 5 } },
        { true, 0, 1, 10, {} },
        { false, 0, 2, 2, { 4, 6 } },
        { false, 0, 5, 10, { 6, 8 } },
        { false, 2, 3, 5, { 5, 7 } },
        { false, 0, 8, 5, {} },
    };
    for (const Case& c : cases) {
        const TextMessageSet window = c.before
            ? messages()->selectTextMessagesBefore(10, c.parent, c.textMessageId, c.limit)
            : messages()->selectTextMessagesAfter(10, c.parent, c.textMessageId, c.limit);
        EXPECT_EQ(idsOf(window), c.expected)
            << (c.before ? "before " : "after ") << c.textMessageId << " in " << c.parent << " limit " << c.limit;
    }
    // A bound of 0 lies below the ids used here, so the window starts at the first reply of the
    // thread.
    EXPECT_EQ(messages()->selectTextMessagesAfter(10, 2, 0, 1).value(3), message(3, 2, 10, 2));
}

TEST_F(MessageStorageTest, MarkingAsReadKeepsOneTimePerReaderAndChangesOnlyTheProperties)
{
    TextMessage issue = message(1, 1, 10);
    // Assignees and priority are stored in the same properties as the read marks. Marking has to
    // keep them, which the comparison of the whole message checks below.
    issue.properties().setIssueAssignees({ 3 });
    issue.properties().setPriority(TextMessagePriority::Blocker);
    messages()->insertTextMessage(issue);
    addMessage(2, 1, 10);

    // The absent 99 is skipped and creates no row, as the count of 2 confirms further down.
    messages()->setTextMessagesReadTimestamp({ 1, 2, 99 }, 2, 100);
    // A second mark by the same reader replaces the first, so 100 becomes 200. The mark by reader
    // 3 is added next to it.
    messages()->setTextMessagesReadTimestamp({ 1 }, 2, 200);
    messages()->setTextMessagesReadTimestamp({ 1 }, 3, 300);
    const TextMessage read = messages()->selectTextMessageByTextMessageId(1);
    EXPECT_EQ(read.properties().textMessageReadTimestamps(), (TextMessageReadTimestamps { { 2, 200 }, { 3, 300 } }));
    // Everything else stays.
    TextMessage expected = issue;
    expected.properties().setTextMessageReadTimestamps({ { 2, 200 }, { 3, 300 } });
    EXPECT_EQ(read, expected);
    EXPECT_EQ(messages()->selectTextMessageByTextMessageId(2).properties().textMessageReadTimestamps(),
        (TextMessageReadTimestamps { { 2, 100 } }));
    EXPECT_EQ(messages()->selectTextMessageCount(), 2);
    endTurn();
    // Last-modified times are still the ones from the inserts, seen here in the committed rows.
    EXPECT_EQ(raw("SELECT TEXT_MESSAGE_ID, LAST_MODIFIED_UTC_MILLIS FROM TEXT_MESSAGE ORDER BY 1"),
        (QStringList { "1|1001", "2|2001" }));
}

TEST_F(MessageStorageTest, MarkingARoomAsReadMarksOnlyWhatTheReaderHadNotRead)
{
    addMessage(1, 1, 10);
    addMessage(2, 1, 10, 1);
    addMessage(3, 2, 10);
    addMessage(4, 1, 20);
    // Gives reader 2 an earlier mark on the reply, which marking the room must leave at 50.
    messages()->setTextMessagesReadTimestamp({ 2 }, 2, 50);

    // The returned ids are those that were newly marked. Message 3 is among them although reader 2
    // wrote it, since writing a message does not mark it as read.
    EXPECT_EQ(messages()->setAllTextMessagesInRoomRead(10, 2, 500), (FlatSet<qint64> { 1, 3 }));
    const auto readersOf = [this](qint64 id) {
        return messages()->selectTextMessageByTextMessageId(id).properties().textMessageReadTimestamps();
    };
    EXPECT_EQ(readersOf(1), (TextMessageReadTimestamps { { 2, 500 } }));
    EXPECT_EQ(readersOf(2), (TextMessageReadTimestamps { { 2, 50 } }));
    EXPECT_EQ(readersOf(3), (TextMessageReadTimestamps { { 2, 500 } }));
    EXPECT_TRUE(readersOf(4).isEmpty());
    EXPECT_EQ(messages()->setAllTextMessagesInRoomRead(10, 3, 600), (FlatSet<qint64> { 1, 2, 3 }));
    // The reader has read everything in the room, so nothing is returned and the stored 500 is not
    // replaced by 700. Marking single messages by id, in contrast, does overwrite an earlier time.
    EXPECT_TRUE(messages()->setAllTextMessagesInRoomRead(10, 2, 700).isEmpty());
    EXPECT_EQ(readersOf(1), (TextMessageReadTimestamps { { 2, 500 }, { 3, 600 } }));
}

TEST_F(MessageStorageTest, UnreadSummaryCoversTheRoomsTheUserIsInNow)
{
    // User 2 joins room 10 only. The unread message 3 that user 2 wrote in room 20 must therefore
    // not show up in that user's summary.
    join(1, 10);
    join(1, 20);
    join(2, 10);
    addMessage(1, 1, 10);
    addMessage(2, 2, 10, 1);
    addMessage(3, 2, 20);
    addMessage(4, 1, 20);
    messages()->setTextMessagesReadTimestamp({ 2, 4 }, 1, 100);

    // The author's own message is unread until the author is among its readers.
    UnreadTextMessagesSummary summary = messages()->selectUnreadTextMessagesSummary(1);
    EXPECT_FALSE(summary.isNull());
    EXPECT_EQ(summary.userId(), 1);
    // User 1 has read 2 and 4, which leaves 1 in room 10 and 3 in room 20.
    EXPECT_EQ(summary.unreadTextMessageIdsByRoomId(),
        (QMap<qint64, FlatSet<qint64>> { { 10, FlatSet<qint64> { 1 } }, { 20, FlatSet<qint64> { 3 } } }));
    EXPECT_EQ(messages()->selectUnreadTextMessagesSummary(2).unreadTextMessageIdsByRoomId(),
        (QMap<qint64, FlatSet<qint64>> { { 10, FlatSet<qint64> { 1, 2 } } }));

    // Properties that do not parse have no readers.
    m_storage->daoContext()->execute("UPDATE TEXT_MESSAGE SET PROPERTIES = x'01' WHERE TEXT_MESSAGE_ID = 2");
    // Message 2 had been read by user 1. With its properties broken the mark is lost, and the
    // message counts as unread again.
    EXPECT_EQ(messages()->selectUnreadTextMessagesSummary(1).unreadTextMessageIdsByRoomId().value(10).list(),
        (QList<qint64> { 1, 2 }));

    // A user who left, or who is in no room, gets an empty summary that is not null.
    m_storage->userToRoomRelationDao()->deleteUserToRoomRelation(2, 10);
    // User 2 has just left the only room joined, and user 3 never joined one. The messages in room
    // 10 still exist, so the summary depends on membership at the time of the call.
    for (const qint64 userId : { 2, 3 }) {
        summary = messages()->selectUnreadTextMessagesSummary(userId);
        EXPECT_FALSE(summary.isNull()) << userId;
        EXPECT_EQ(summary.userId(), userId);
        EXPECT_TRUE(summary.unreadTextMessageIdsByRoomId().isEmpty()) << userId;
    }
}

TEST_F(MessageStorageTest, DiscussionChartOfARoom)
{
    // The last argument is the creation time, which the chart returns for replies as well as for
    // main-thread messages.
    addMessage(1, 1, 10, 0, 100);
    addMessage(2, 1, 10, -1, 200);
    addMessage(3, 2, 10, 1, 300);
    addMessage(4, 1, 10, 1, 400);
    // Its parent does not exist; it is still charted under it.
    addMessage(5, 2, 10, 99, 500);
    // A reply to message 1 from another room, which must not appear in the discussion of 1 in room
    // 10.
    addMessage(6, 1, 20, 1, 600);

    const DiscussionChart chart = messages()->selectDiscussionChartByRoomId(10);
    EXPECT_FALSE(chart.isNull());
    EXPECT_EQ(chart.roomId(), 10);
    EXPECT_EQ(chart.topLevelTextMessageIds(), (FlatSet<qint64> { 1, 2 }));
    EXPECT_EQ(chart.discussions(),
        (QMap<qint64, FlatSet<qint64>> { { 1, FlatSet<qint64> { 3, 4 } }, { 99, FlatSet<qint64> { 5 } } }));
    EXPECT_EQ(chart.createdUtcMillisByTextMessageId(),
        (QMap<qint64, qint64> { { 1, 100 }, { 2, 200 }, { 3, 300 }, { 4, 400 }, { 5, 500 } }));

    // A room without messages gives an empty chart that still carries the room id and is not null.
    const DiscussionChart empty = messages()->selectDiscussionChartByRoomId(30);
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.roomId(), 30);
    EXPECT_TRUE(empty.topLevelTextMessageIds().isEmpty());
    EXPECT_TRUE(empty.createdUtcMillisByTextMessageId().isEmpty());
}

TEST_F(MessageStorageTest, IssueChartFiltersIssuesByTheQuery)
{
    // The status, type, priority and assignees are set for any message type. The meeting and the
    // regular message below thus carry matching issue properties, and only their type can keep
    // them out of the chart.
    const auto addIssue = [this](qint64 id, qint64 author, qint64 roomId, IssueStatus status, IssueType issueType,
                              TextMessagePriority priority, const QList<qint64>& assignees,
                              TextMessageType type = TextMessageType::Issue) {
        TextMessage issue = message(id, author, roomId);
        issue.setTextMessageType(type);
        issue.properties().setIssueStatus(status);
        issue.properties().setIssueType(issueType);
        issue.properties().setPriority(priority);
        issue.properties().setIssueAssignees(assignees);
        messages()->insertTextMessage(issue);
    };
    addIssue(1, 1, 10, IssueStatus::ToDo, IssueType::Bug, TextMessagePriority::High, { 2 });
    addIssue(2, 2, 10, IssueStatus::ToDo, IssueType::Task, TextMessagePriority::Normal, {});
    addIssue(3, 1, 20, IssueStatus::Done, IssueType::Task, TextMessagePriority::Low, { 2, 3 });
    // Meetings and regular messages never enter the chart.
    addIssue(4, 1, 10, IssueStatus::ToDo, IssueType::Task, TextMessagePriority::High, {}, TextMessageType::Meeting);
    addIssue(5, 1, 10, IssueStatus::ToDo, IssueType::Task, TextMessagePriority::High, {}, TextMessageType::Regular);

    using Ids = FlatSet<qint64>;
    using ByStatus = QHash<IssueStatus, Ids>;
    // A query and the chart it must give. Rooms, authors and assignees describe the issues found,
    // not the query: asking for rooms 20 and 30 gives only 20, because no issue is in 30.
    struct Case {
        const char* name;
        IssueChartQuery query;
        ByStatus byStatus;
        Ids rooms;
        Ids authors;
        Ids assignees;
    };
    // An empty set in the query means no restriction. The trailing flag asks for issues without
    // assignees: alone it gives only issue 2, and together with assignee 2 it adds issue 2 to 1
    // and 3. Filtering by assignee 3 still reports 2 and 3, as the chart lists each assignee of
    // the issues found.
    const QList<Case> cases = {
        { "everything", IssueChartQuery({}, {}, {}, {}, {}, {}, false),
            { { IssueStatus::ToDo, { 1, 2 } }, { IssueStatus::Done, { 3 } } }, { 10, 20 }, { 1, 2 }, { 2, 3 } },
        { "room", IssueChartQuery({}, { 20, 30 }, {}, {}, {}, {}, false), { { IssueStatus::Done, { 3 } } }, { 20 },
            { 1 }, { 2, 3 } },
        { "author", IssueChartQuery({ 2 }, {}, {}, {}, {}, {}, false), { { IssueStatus::ToDo, { 2 } } }, { 10 }, { 2 },
            {} },
        { "assignee", IssueChartQuery({}, {}, { 3 }, {}, {}, {}, false), { { IssueStatus::Done, { 3 } } }, { 20 },
            { 1 }, { 2, 3 } },
        { "without assignees only", IssueChartQuery({}, {}, {}, {}, {}, {}, true), { { IssueStatus::ToDo, { 2 } } },
            { 10 }, { 2 }, {} },
        { "assignee or none", IssueChartQuery({}, {}, { 2 }, {}, {}, {}, true),
            { { IssueStatus::ToDo, { 1, 2 } }, { IssueStatus::Done, { 3 } } }, { 10, 20 }, { 1, 2 }, { 2, 3 } },
        { "type", IssueChartQuery({}, {}, {}, { IssueType::Task }, {}, {}, false),
            { { IssueStatus::ToDo, { 2 } }, { IssueStatus::Done, { 3 } } }, { 10, 20 }, { 1, 2 }, { 2, 3 } },
        { "status", IssueChartQuery({}, {}, {}, {}, { IssueStatus::Done }, {}, false), { { IssueStatus::Done, { 3 } } },
            { 20 }, { 1 }, { 2, 3 } },
        { "priority", IssueChartQuery({}, {}, {}, {}, {}, { TextMessagePriority::High }, false),
            { { IssueStatus::ToDo, { 1 } } }, { 10 }, { 1 }, { 2 } },
        { "nothing", IssueChartQuery({}, { 30 }, {}, {}, {}, {}, false), {}, {}, {}, {} },
    };
    for (const Case& c : cases) {
        const IssueChart chart = messages()->selectIssueSummaries(c.query);
        EXPECT_EQ(chart.issueIdsByIssueStatus(), c.byStatus) << c.name;
        EXPECT_EQ(chart.roomIds(), c.rooms) << c.name;
        EXPECT_EQ(chart.userIds(), c.authors) << c.name;
        EXPECT_EQ(chart.issueAssignees(), c.assignees) << c.name;
    }
}

TEST_F(MessageStorageTest, MainThreadIdRangeOfATimeRange)
{
    // Creation times rise with the ids in room 10. Replies and the message in room 20 have times
    // inside the tested ranges, so counting them would shift the results.
    addMessage(1, 1, 10, 0, 1000);
    addMessage(2, 1, 10, 1, 2000);
    // A negative parent is no main-thread message here.
    addMessage(3, 1, 10, -1, 3000);
    addMessage(4, 1, 10, 0, 4000);
    addMessage(5, 1, 10, 0, 5000);
    addMessage(6, 1, 20, 0, 2500);

    struct Case {
        qint64 start;
        qint64 end;
        EntityIdRange expected;
    };
    // The first id is the earliest main-thread message at or after the start, the last id the
    // latest one before the end. The end is exclusive: 1000 to 5000 stops at message 4, because 5
    // was created at exactly 5000. From 4100 to 4200 the two searches cross, and give 5 as first
    // and 4 as last.
    const QList<Case> cases = {
        { 0, 10000, EntityIdRange(1, 5) },
        { 1500, 4500, EntityIdRange(4, 4) },
        { 1000, 5000, EntityIdRange(1, 4) },
        // Nothing between two messages: first beyond last.
        { 4100, 4200, EntityIdRange(5, 4) },
        // Nothing at or after the start, or nothing before the end.
        { 6000, 9000, EntityIdRange() },
        { 0, 1000, EntityIdRange() },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messages()->selectTopLevelTextMessageIdRangeByTimeRange(10, TimeRange(c.start, c.end)), c.expected)
            << c.start << ".." << c.end;
    }
    EXPECT_TRUE(messages()->selectTopLevelTextMessageIdRangeByTimeRange(30, TimeRange(0, 10000)).isNull());
}

} // namespace
