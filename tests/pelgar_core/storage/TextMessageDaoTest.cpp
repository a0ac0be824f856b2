/*
 * Runs the message DAO against a real database and checks stored columns, updates, deletes,
 * constraints, selects, id numbering and transactions. Tests write through the DAO, and what they
 * wrote stays in a pending transaction until endTurn; raw then shows the rows as a second
 * connection sees them. A DAO read in the same turn already sees the new rows, so many tests never
 * end the turn. The fixture's users and rooms matter, because a message naming an unknown user or
 * room is refused, while a parent id may name a message that does not exist.
 */
#include "DataLayerException.h"
#include "DiscussionChart.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "IssueChart.h"
#include "IssueChartQuery.h"
#include "LogCapture.h"
#include "MessageStorageTestFixture.h"
#include "TextMessageSet.h"
#include "TimeRange.h"
#include "UnreadTextMessagesSummary.h"

#include <functional>

namespace {

TEST_F(MessageStorageTest, TextMessageReadsBackUnchangedAndItsTextIsStoredAsUtf8Blob)
{
    TextMessageProperties properties;
    properties.setPriority(TextMessagePriority::High);
    properties.setIssueType(IssueType::Bug);
    properties.setIssueStatus(IssueStatus::InProgress);
    properties.setIssueAssignees({ 2, 3 });
    properties.textMessageReadTimestamps().insert(2, 777);
    properties.setDateTimeDuration(DateTimeDuration(5000, 600));
    properties.setRepliedToTextMessageId(4);
    // Characters of one to four UTF-8 bytes make the byte count differ from the string length: 23
    // bytes against 13 UTF-16 units. The length check further down would therefore catch text
    // stored in another encoding or counted in characters.
    const QString text = QStringLiteral("Größe ✓ 日本 😀");
    const TextMessage issue(
        5, 1, 10, 0, TextMessageType::Issue, TextMarkupType::TextMarkdown, text, properties, 1234, 5678);
    // A null QString equals an empty one in Qt, so the read-back comparison cannot tell how
    // missing text was stored. The raw select does that, with typeof and length.
    const TextMessage empty(
        6, 2, 20, 5, TextMessageType::Meeting, TextMarkupType::TextPlain, QString(), TextMessageProperties(), 1, 2);
    messages()->insertTextMessage(issue);
    messages()->insertTextMessage(empty);
    // These reads come before the end of the turn, so they are answered from rows that are not
    // committed yet.
    EXPECT_EQ(messages()->selectTextMessageByTextMessageId(5), issue);
    EXPECT_EQ(messages()->selectTextMessageByTextMessageId(6), empty);
    // Needed before raw, whose connection sees the rows only after the turn's transaction has been
    // committed.
    endTurn();

    // What another user of the file sees: a blob of UTF-8 bytes, a zero-length blob for no text.
    EXPECT_EQ(raw("SELECT TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, TEXT_MESSAGE_TYPE, "
                  "TEXT_MARKUP_TYPE, typeof(TEXT_MESSAGE_TEXT), length(TEXT_MESSAGE_TEXT), TEXT_MESSAGE_TEXT, "
                  "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS FROM TEXT_MESSAGE ORDER BY TEXT_MESSAGE_ID"),
        (QStringList { QStringLiteral("5|1|10|0|256|3|blob|%1|x'%2'|1234|5678")
                           .arg(text.toUtf8().size())
                           .arg(QString::fromLatin1(text.toUtf8().toHex())),
            "6|2|20|5|512|1|blob|0|x''|1|2" }));
    // Compares the stored bytes with the serialised properties, so a change of either side alone
    // shows up here even if reading back still works.
    EXPECT_EQ(raw("SELECT PROPERTIES FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = 5"),
        QStringList { "x'" + QString::fromLatin1(properties.toByteArray().toHex()) + "'" });

    reopen();
    EXPECT_EQ(messages()->selectTextMessageByTextMessageId(5), issue);
}

TEST_F(MessageStorageTest, TextMessageRowsWrittenByOtherToolsAreStillRead)
{
    addMessage(1, 1, 10);
    endTurn();
    // Text stored as TEXT, numbers the enumerations do not know, properties that do not parse.
    m_storage->daoContext()->execute("UPDATE TEXT_MESSAGE SET TEXT_MESSAGE_TEXT = 'plain ü', TEXT_MESSAGE_TYPE = 7, "
                                     "TEXT_MARKUP_TYPE = 99, PROPERTIES = x'ff00' WHERE TEXT_MESSAGE_ID = 1");
    // Created after the UPDATE, so only what the read logs is counted. The check at the end asks
    // for at least two critical entries and leaves room for more.
    LogCapture log;
    const TextMessage read = messages()->selectTextMessageByTextMessageId(1);
    EXPECT_FALSE(read.isNull());
    EXPECT_EQ(read.text(), QStringLiteral("plain ü"));
    // A bad value costs only its own field: type 7 falls back to Regular, markup 99 to plain text
    // and the broken properties to default ones. Text and creation time of the same row still come
    // through.
    EXPECT_EQ(read.textMessageType(), TextMessageType::Regular);
    EXPECT_EQ(read.textMarkupType(), TextMarkupType::TextPlain);
    EXPECT_EQ(read.properties(), TextMessageProperties());
    EXPECT_EQ(read.createdUtcMillis(), 1000);
    EXPECT_GE(log.texts(QtCriticalMsg).size(), 2);
}

TEST_F(MessageStorageTest, TextMessageUpdateRewritesEveryColumnButTheKey)
{
    addMessage(1, 1, 10);
    TextMessageProperties properties;
    properties.setLastEditedUtcMillis(99);
    // Differs from the stored row in each field but the id: user 1 becomes 2, room 10 becomes 20,
    // parent 0 becomes 7, the times 1000 and 1001 become 9 and 10. A column left out of the UPDATE
    // would break the comparison. No message 7 exists, so the parent is not checked against the
    // table.
    const TextMessage changed(1, 2, 20, 7, TextMessageType::Meeting, TextMarkupType::TextHtml,
        QStringLiteral("<b>new</b>"), properties, 9, 10);
    messages()->updateTextMessage(changed);
    EXPECT_EQ(messages()->selectTextMessageByTextMessageId(1), changed);

    // An absent key matches nothing and is no error.
    messages()->updateTextMessage(message(50, 1, 10));
    // An update must not turn into an insert: id 50 stays absent and the count stays at 1.
    EXPECT_TRUE(messages()->selectTextMessageByTextMessageId(50).isNull());
    EXPECT_EQ(messages()->selectTextMessageCount(), 1);
    // The foreign keys hold for updates too.
    EXPECT_THROW(messages()->updateTextMessage(message(1, 1, 99)), DataLayerException);
}

TEST_F(MessageStorageTest, TextMessageDeletesRemoveExactlyTheirRows)
{
    // One delete and the ids that must survive it, in ascending order, out of the five messages
    // each case starts with. The name appears only in failure output.
    struct Case {
        const char* name;
        std::function<void(TextMessageDao*)> remove;
        QList<qint64> left;
    };
    // The starting rows are 1, 2, 4 and 5 in room 10 and 3 in room 20; user 1 wrote 1, 3 and 5,
    // user 2 wrote 2 and 4. Deleting the range 2 to 4 in room 10 thus removes 2 and 4, both ends
    // included, and spares 3 because it is in the other room.
    const QList<Case> cases = {
        { "by id", [](TextMessageDao* dao) { dao->deleteTextMessageByTextMessageId(2); }, { 1, 3, 4, 5 } },
        { "absent id", [](TextMessageDao* dao) { dao->deleteTextMessageByTextMessageId(99); }, { 1, 2, 3, 4, 5 } },
        { "by user", [](TextMessageDao* dao) { dao->deleteTextMessagesByUserId(1); }, { 2, 4 } },
        { "by room", [](TextMessageDao* dao) { dao->deleteTextMessagesByRoomId(10); }, { 3 } },
        { "by room and range",
            [](TextMessageDao* dao) { dao->deleteTextMessagesByRoomIdAndRange(10, EntityIdRange(2, 4)); },
            { 1, 3, 5 } },
        { "inverted range",
            [](TextMessageDao* dao) { dao->deleteTextMessagesByRoomIdAndRange(10, EntityIdRange(4, 2)); },
            { 1, 2, 3, 4, 5 } },
        // Returned as they were, in the order given, each once; an absent id is skipped.
        { "by ids",
            [](TextMessageDao* dao) {
                // The second 4 and the absent 99 add nothing to the result, which is 4, 1, 3 and
                // not in id order.
                const QList<TextMessage> deleted = dao->deleteTextMessagesByTextMessageIds({ 4, 99, 1, 3, 4 });
                QList<qint64> ids;
                for (const TextMessage& textMessage : deleted) {
                    ids.append(textMessage.textMessageId());
                    // Message 3 is the one in room 20. Checking the room shows that the returned
                    // objects carry the deleted rows' content and not just their ids.
                    EXPECT_EQ(textMessage.roomId(), textMessage.textMessageId() == 3 ? 20 : 10);
                }
                EXPECT_EQ(ids, (QList<qint64> { 4, 1, 3 }));
                EXPECT_TRUE(dao->deleteTextMessagesByTextMessageIds({}).isEmpty());
            },
            { 2, 5 } },
    };
    for (const Case& c : cases) {
        // Clearing both rooms empties the table, as no case uses another room. Without it the
        // inserts below would collide with ids that the previous case left behind.
        messages()->deleteTextMessagesByRoomId(10);
        messages()->deleteTextMessagesByRoomId(20);
        addMessage(1, 1, 10);
        addMessage(2, 2, 10);
        addMessage(3, 1, 20);
        addMessage(4, 2, 10);
        addMessage(5, 1, 10);
        c.remove(messages());
        EXPECT_EQ(messages()->selectAllTextMessageIds().list(), c.left) << c.name;
    }
}

TEST_F(MessageStorageTest, TextMessageConstraintsFailTheStatementAndKeepTheTurnsOtherWrites)
{
    addMessage(1, 1, 10);
    // Each of these three inserts breaks one rule: user 9 does not exist, room 99 does not exist,
    // id 1 is taken. The last one must fail instead of replacing the row.
    EXPECT_THROW(addMessage(2, 9, 10), DataLayerException);
    EXPECT_THROW(addMessage(2, 1, 99), DataLayerException);
    EXPECT_THROW(addMessage(1, 2, 20), DataLayerException);
    // A user or room with messages stays.
    EXPECT_THROW(m_storage->userDao()->deleteUserByUserId(1), DataLayerException);
    EXPECT_THROW(m_storage->roomDao()->deleteRoomByRoomId(10), DataLayerException);
    // A message with attachments stays until they are gone.
    attachments()->insertAttachment(attachment(1, 1, 10));
    EXPECT_THROW(messages()->deleteTextMessageByTextMessageId(1), DataLayerException);
    // Six statements have failed in this turn by now. This insert and the first one must still be
    // committed together, so a failure may undo its own statement but not the transaction.
    addMessage(3, 2, 20);
    endTurn();
    // Message 1 still belongs to user 1, which shows that the refused insert with the same id left
    // the row alone.
    EXPECT_EQ(raw("SELECT TEXT_MESSAGE_ID, USER_ID FROM TEXT_MESSAGE ORDER BY 1"), (QStringList { "1|1", "3|2" }));

    // The attachments have to go first; in the reverse order the message delete would throw as it
    // did above.
    attachments()->deleteAttachmentsByTextMessageId(1);
    messages()->deleteTextMessageByTextMessageId(1);
    endTurn();
    EXPECT_EQ(raw("SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE"), QStringList { "3" });
}

TEST_F(MessageStorageTest, TextMessageSingleRowSelects)
{
    // Messages 1 and 2 are main thread in room 10, with 3 and 5 as newer replies there. Room 20
    // holds only the reply 4, whose parent is in room 10. Last main-thread message of room 10 is
    // therefore 2, not 5.
    addMessage(1, 1, 10);
    addMessage(2, 2, 10, -1);
    addMessage(3, 1, 10, 1);
    addMessage(4, 1, 20, 1);
    addMessage(5, 2, 10, 2);

    EXPECT_TRUE(messages()->selectTextMessageByTextMessageId(99).isNull());
    // An absent id yields a value equal to a default-constructed message, not an exception.
    EXPECT_EQ(messages()->selectTextMessageByTextMessageId(99), TextMessage());
    // A parent below 1 is main thread.
    EXPECT_EQ(messages()->selectLastTopLevelTextMessageByRoomId(10), message(2, 2, 10, -1));
    // Only replies, or nothing at all.
    EXPECT_TRUE(messages()->selectLastTopLevelTextMessageByRoomId(20).isNull());
    EXPECT_TRUE(messages()->selectLastTopLevelTextMessageByRoomId(30).isNull());
    // The user's reply is newer than the user's last main-thread message.
    EXPECT_EQ(messages()->selectLastTextMessageByUserIdAndRoomId(1, 10), message(3, 1, 10, 1));
    EXPECT_TRUE(messages()->selectLastTextMessageByUserIdAndRoomId(3, 10).isNull());
}

TEST_F(MessageStorageTest, LastTopLevelMessagesOfManyRoomsAreEachRoomsOwn)
{
    // The room must exist before messages are added to it, or the foreign key refuses them.
    m_storage->roomDao()->insertOrReplaceRoom(Room(30, RoomType::Public, QStringLiteral("r"), RoomProperties(), 1, 2));
    addMessage(1, 1, 10);
    addMessage(2, 2, 10, -1);
    addMessage(3, 1, 10, 1);
    addMessage(4, 1, 20, 1);
    addMessage(5, 2, 30);
    addMessage(6, 3, 30);
    addMessage(7, 1, 30, 5);
    // Room 20 holds only a reply, room 99 does not exist.
    const FlatSet<qint64> rooms { 10, 20, 30, 99 };
    // The single-room select serves as the reference for the select over many rooms. Rooms without
    // a main-thread message give no entry, so the result can be shorter than the set of rooms.
    QList<TextMessage> oneByOne;
    for (const qint64 roomId : rooms) {
        const TextMessage last = messages()->selectLastTopLevelTextMessageByRoomId(roomId);
        if (!last.isNull()) {
            oneByOne.append(last);
        }
    }
    // Pins the reference itself, so that two selects sharing one mistake cannot agree unnoticed.
    // In room 30 the newer reply 7 must not displace message 6.
    EXPECT_EQ(oneByOne, (QList<TextMessage> { message(2, 2, 10, -1), message(6, 3, 30) }));
    EXPECT_EQ(messages()->selectLastTopLevelTextMessagesByRoomIds(rooms).list(), oneByOne);
    EXPECT_TRUE(messages()->selectLastTopLevelTextMessagesByRoomIds({ 20 }).isEmpty());
    EXPECT_TRUE(messages()->selectLastTopLevelTextMessagesByRoomIds({}).isEmpty());
}

TEST_F(MessageStorageTest, TextMessageIdSelectsAndCount)
{
    EXPECT_EQ(messages()->selectTextMessageCount(), 0);
    EXPECT_TRUE(messages()->selectAllTextMessageIds().isEmpty());
    // Id 4 goes in first, so a result in insertion order would differ from the expected id order.
    addMessage(4, 1, 20);
    addMessage(1, 1, 10);
    addMessage(2, 2, 10);
    addMessage(3, 1, 10, 1);
    // User 3 wrote in room 10, then left it: the messages remain and so does the author.
    join(3, 10);
    addMessage(5, 3, 10);
    m_storage->userToRoomRelationDao()->deleteUserToRoomRelation(3, 10);

    EXPECT_EQ(messages()->selectAllTextMessageIds().list(), (QList<qint64> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ(messages()->selectTextMessageIdsByUserId(1).list(), (QList<qint64> { 1, 3, 4 }));
    // The limit keeps the lowest ids: user 1 wrote 1, 3 and 4, and a limit of 2 leaves 1 and 3. A
    // limit beyond the number of messages, as in the next check, returns what there is.
    EXPECT_EQ(messages()->selectFirstTextMessageIdsByUserId(1, 2).list(), (QList<qint64> { 1, 3 }));
    EXPECT_EQ(messages()->selectFirstTextMessageIdsByUserId(1, 5).list(), (QList<qint64> { 1, 3, 4 }));
    EXPECT_EQ(messages()->selectTextMessageIdsByUserIdAndRoomId(1, 10).list(), (QList<qint64> { 1, 3 }));
    EXPECT_TRUE(messages()->selectTextMessageIdsByUserIdAndRoomId(2, 20).isEmpty());
    // User 1 wrote twice in the room but is listed once. User 3 is listed though no longer a
    // member, so the authors come from the messages and not from the membership.
    EXPECT_EQ(messages()->selectDistinctUserIdsByRoomId(10).list(), (QList<qint64> { 1, 2, 3 }));
    EXPECT_EQ(messages()->selectDistinctUserIdsByRoomId(20).list(), QList<qint64> { 1 });
    EXPECT_EQ(messages()->selectTextMessageCount(), 5);
}

TEST_F(MessageStorageTest, TextMessageIdListSelects)
{
    addMessage(1, 1, 10);
    TextMessage issue = message(2, 2, 20);
    issue.setTextMessageType(TextMessageType::Issue);
    messages()->insertTextMessage(issue);
    // This issue is a reply, so the select by type has to look beyond the main thread.
    TextMessage otherIssue = message(3, 1, 10, 1);
    otherIssue.setTextMessageType(TextMessageType::Issue);
    messages()->insertTextMessage(otherIssue);
    addMessage(4, 1, 10);

    const TextMessageSet byIds = messages()->selectTextMessagesByTextMessageIds({ 4, 1, 99 });
    // The ids come back in ascending order whatever the order of the request, and the absent 99 is
    // left out without an error.
    EXPECT_EQ(idsOf(byIds), (QList<qint64> { 1, 4 }));
    EXPECT_EQ(byIds.value(4), message(4, 1, 10));
    EXPECT_TRUE(messages()->selectTextMessagesByTextMessageIds({}).isEmpty());

    const TextMessageSet issues
        = messages()->selectTextMessagesByRoomIdsAndTextMessageType({ 20, 10 }, TextMessageType::Issue);
    EXPECT_EQ(idsOf(issues), (QList<qint64> { 2, 3 }));
    EXPECT_EQ(issues.value(2), issue);
    EXPECT_EQ(idsOf(messages()->selectTextMessagesByRoomIdsAndTextMessageType({ 10 }, TextMessageType::Regular)),
        (QList<qint64> { 1, 4 }));
    EXPECT_TRUE(messages()->selectTextMessagesByRoomIdsAndTextMessageType({}, TextMessageType::Issue).isEmpty());
}

TEST_F(MessageStorageTest, TextMessageIdsCountFromOneAndAreNeverReused)
{
    EXPECT_EQ(messages()->nextTextMessageId(), 1);
    // Each call uses up a number even when no message is stored under it: 1 is never inserted here
    // and is still not handed out again.
    EXPECT_EQ(messages()->nextTextMessageId(), 2);
    addMessage(2, 1, 10);
    messages()->deleteTextMessageByTextMessageId(2);
    // The table is empty at this point, so a number derived from the highest stored id would start
    // again at 1. The counter is independent of the rows, and the check after the reopen shows
    // that it is kept.
    EXPECT_EQ(messages()->nextTextMessageId(), 3);
    reopen();
    EXPECT_EQ(messages()->nextTextMessageId(), 4);
}

TEST_F(MessageStorageTest, TextMessageWritesShareTheTurnsTransactionAndReadsOpenNone)
{
    join(1, 10);
    addMessage(1, 1, 10);
    addMessage(2, 2, 10, 1);
    // The first write opens the transaction, and it stays pending until the turn ends.
    EXPECT_TRUE(automator()->isTransactionPending());
    // Visible in the same turn, not yet to another connection.
    EXPECT_EQ(messages()->selectTextMessageCount(), 2);
    EXPECT_TRUE(raw("SELECT * FROM TEXT_MESSAGE").isEmpty());
    endTurn();
    EXPECT_EQ(raw("SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE ORDER BY 1"), (QStringList { "1", "2" }));

    // Every read, run-time texts included.
    TextMessageDao* dao = messages();
    // The results do not matter in this block. The previous turn has ended, so a transaction
    // pending after the last call could only have been opened by one of these reads.
    dao->selectTextMessageByTextMessageId(1);
    dao->selectLastTextMessageByUserIdAndRoomId(1, 10);
    dao->selectLastTopLevelTextMessageByRoomId(10);
    dao->selectLastTopLevelTextMessagesByRoomIds({ 10, 20 });
    dao->selectTextMessagesByRoomIdsAndTextMessageType({ 10 }, TextMessageType::Regular);
    dao->selectIssueSummaries(IssueChartQuery({}, { 10 }, {}, {}, {}, {}, false));
    dao->selectAllTextMessageIds();
    dao->selectTextMessageIdsByUserId(1);
    dao->selectFirstTextMessageIdsByUserId(1, 2);
    dao->selectTextMessageIdsByUserIdAndRoomId(1, 10);
    dao->selectTextMessagesByTextMessageIds({ 1, 2 });
    dao->selectTextMessageIdToLastModifiedByRoomIdAndRange(10, EntityIdRange(1, 2));
    dao->selectTextMessagePagesChecksum(10, 10);
    dao->selectLatestTextMessagesInRoom(10, 0, 10);
    dao->selectTextMessagesBefore(10, 0, 5, 10);
    dao->selectTextMessagesAfter(10, 0, 0, 10);
    dao->selectUnreadTextMessagesSummary(1);
    dao->selectDistinctUserIdsByRoomId(10);
    dao->selectDiscussionChartByRoomId(10);
    dao->selectTextMessageCount();
    dao->selectTopLevelTextMessageIdRangeByTimeRange(10, TimeRange(0, 5000));
    EXPECT_FALSE(automator()->isTransactionPending());

    dao->setAllTextMessagesInRoomRead(10, 1, 100);
    EXPECT_TRUE(automator()->isTransactionPending());
    // Ends the turn of the first marking, so that the last check sees only what the second call
    // does.
    endTurn();
    // Everything is read now: nothing to write, so no transaction.
    EXPECT_TRUE(dao->setAllTextMessagesInRoomRead(10, 1, 200).isEmpty());
    EXPECT_FALSE(automator()->isTransactionPending());
}

} // namespace
