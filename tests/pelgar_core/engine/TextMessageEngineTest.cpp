/*
 * Drives the text message engine through creation, update, deletion, read marks and queries, and
 * compares stored rows, announced events and log lines. One fixture provides users and rooms, and
 * a second builds a discussion with attachments on top of it for the deletion tests. Events are
 * mostly compared as short digests in which order matters, because replies go before their parent
 * and attachments are announced before the messages they hang on. digests() leaves the events in
 * place, while takeDigests() also empties the list so that the next comparison starts afresh.
 */
#include "TextMessageEngine.h"

#include "DateTimeDuration.h"
#include "EngineDataFixture.h"
#include "EngineResult.h"
#include "EntityIdRange.h"
#include "LocalDataItem.h"
#include "LocalDataItemDataType.h"
#include "LocalDataItemEngine.h"
#include "LogCapture.h"
#include "TextMessageSet.h"
#include "TextMessagesUpdatedEngineEvent.h"

#include <QDateTime>

#include <functional>
#include <limits>

namespace {

// Users 1..5; public rooms 2 (members 1, 4) and 3 (member 5).
class TextMessageEngineTest : public EngineDataTest {
protected:
    // The tests count events from zero right after seeding, so the add helpers must not leave any
    // events behind. Users 2 and 3 join no room, which gives the queries a reader who can see
    // nothing.
    void SetUp() override
    {
        EngineDataTest::SetUp();
        for (qint64 userId = 1; userId <= 5; ++userId) {
            addUser(userId);
        }
        addRoom(2);
        addRoom(3);
        addMembers(2, { 1, 4 });
        addMembers(3, { 5 });
        endTurn();
    }

    TextMessageEngine* messages() const { return m_engine->textMessageEngine(); }

    TextMessage stored(qint64 textMessageId) const { return messages()->textMessageByTextMessageId(textMessageId); }

    // Marking messages as read leaves one item per batch of ids, so the number of items shows how
    // the ids were split.
    qsizetype readTimestampItemCount() const
    {
        return m_engine->localDataItemEngine()
            ->localDataItemsByDataType(LocalDataItemDataType::TextMessagesReadTimestamps, -1)
            .size();
    }
};

// An empty criticalLog means that the message must be accepted; otherwise it holds the exact lines
// of the refusal.
struct CreateCase {
    const char* name;
    TextMessage textMessage;
    QStringList criticalLog;
};

class CreateTextMessageTest : public TextMessageEngineTest, public ::testing::WithParamInterface<CreateCase> {
protected:
    // Message 10 is already there for the cases that try to reuse its id.
    void SetUp() override
    {
        TextMessageEngineTest::SetUp();
        addMessage(10, 1, 2);
    }
};

TEST_P(CreateTextMessageTest, ChecksIdAuthorAndRoomInThatOrder)
{
    LogCapture log;
    const TextMessage& textMessage = GetParam().textMessage;
    // Null for an unused id, and the stored message 10 for a taken one. Comparing with it after a
    // refusal shows that the existing message was not overwritten.
    const TextMessage before = stored(textMessage.textMessageId());
    messages()->createTextMessage(textMessage);
    EXPECT_EQ(log.texts(QtCriticalMsg), GetParam().criticalLog);
    if (GetParam().criticalLog.isEmpty()) {
        EXPECT_EQ(stored(textMessage.textMessageId()), textMessage);
        EXPECT_EQ(
            digests(), QStringList { QStringLiteral("TextMessagesCreated {%1} new").arg(textMessage.textMessageId()) });
    } else {
        // A single creation that is refused also leaves one debug line, next to the critical line
        // that names the cause. The bulk path does not write this debug line.
        EXPECT_EQ(log.texts(QtDebugMsg).filter("doCreateTextMessage failed").size(), 1);
        EXPECT_EQ(stored(textMessage.textMessageId()), before);
        EXPECT_EQ(m_events->count(), 0);
    }
    endTurn();
}

// ExistingIdAndMissingAuthor breaks two rules but expects just the line about the id, which shows
// that the id is checked first and that the first failure ends the checks.
INSTANTIATE_TEST_SUITE_P(Cases, CreateTextMessageTest,
    ::testing::Values(CreateCase { "New", testTextMessage(11, 4, 2), {} },
        // Parents are not checked.
        CreateCase { "ReplyToAMissingParent", testTextMessage(11, 4, 2, 77), {} },
        CreateCase { "ExistingId", testTextMessage(10, 4, 3), { "TextMessage already exists with textMessageId=10." } },
        CreateCase { "ExistingIdAndMissingAuthor", testTextMessage(10, 99, 2),
            { "TextMessage already exists with textMessageId=10." } },
        CreateCase { "MissingAuthor", testTextMessage(11, 99, 2), { "User not found by userId=99." } },
        CreateCase { "MissingRoom", testTextMessage(11, 1, 99), { "Room not found by roomId=99." } }),
    [](const ::testing::TestParamInfo<CreateCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(TextMessageEngineTest, CreatingFromFieldsStampsTheTimeAndTheAuthorAsItsOnlyReader)
{
    TextMessageProperties properties;
    // A read mark for user 4 is passed in to show that it is dropped, while the issue assignees
    // from the same properties are kept.
    properties.textMessageReadTimestamps().insert(4, 123);
    properties.setIssueAssignees({ 4 });
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 textMessageId = messages()->createTextMessageFromFields(
        1, 2, 0, TextMessageType::Issue, TextMarkupType::TextPlain, QStringLiteral("hi"), properties);
    const TextMessage textMessage = stored(textMessageId);
    ASSERT_FALSE(textMessage.isNull());
    EXPECT_GE(textMessage.createdUtcMillis(), before);
    EXPECT_EQ(textMessage.lastModifiedUtcMillis(), textMessage.createdUtcMillis());
    // The author counts as having read the message at the moment it was created, and nobody else
    // is listed.
    EXPECT_EQ(textMessage.properties().textMessageReadTimestamps(),
        (TextMessageReadTimestamps { { 1, textMessage.createdUtcMillis() } }));
    EXPECT_EQ(textMessage.properties().issueAssignees(), QList<qint64> { 4 });
    EXPECT_EQ(textMessage.textMessageType(), TextMessageType::Issue);
    EXPECT_EQ(digests(), QStringList { QStringLiteral("TextMessagesCreated {%1} new").arg(textMessageId) });

    // A refused message still uses up its id.
    LogCapture log;
    const qint64 refusedId = messages()->createTextMessageFromFields(
        1, 99, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QString(), TextMessageProperties());
    EXPECT_GT(refusedId, textMessageId);
    EXPECT_TRUE(stored(refusedId).isNull());
    // Asking for the next id also hands one out, so a refused creation leaves a gap in the ids
    // instead of giving its number back.
    EXPECT_GT(messages()->nextTextMessageId(), refusedId);
    // This is still the event of the accepted message; the refused one announced nothing.
    EXPECT_EQ(m_events->count(), 1);
}

// The caller learns whether the insert was accepted; the id is used up either way.
struct FromFieldsCase {
    const char* name;
    qint64 userId;
    qint64 roomId;
    // When set, the test first stores a message under the very id that the counter is about to
    // hand out.
    bool isIdTaken;
    bool isCreated;
};

class CreateFromFieldsTest : public TextMessageEngineTest, public ::testing::WithParamInterface<FromFieldsCase> { };

TEST_P(CreateFromFieldsTest, TellsWhetherTheInsertWasAccepted)
{
    const FromFieldsCase& c = GetParam();
    // The counter hands out ids in turn; this one is the next but one.
    const qint64 expectedId = messages()->nextTextMessageId() + 1;
    // The occupying message is by user 4 and does not have the text "hi", so it can be told apart
    // from the one the test tries to create.
    if (c.isIdTaken) {
        addMessage(expectedId, 4, 2);
    }
    LogCapture log;
    // Starts as the opposite of the expected answer, so the engine has to write the flag in both
    // outcomes for the check below to pass.
    bool isCreated = !c.isCreated;
    const qint64 textMessageId = messages()->createTextMessageFromFields(c.userId, c.roomId, 0,
        TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("hi"), TextMessageProperties(), &isCreated);
    EXPECT_EQ(textMessageId, expectedId);
    EXPECT_EQ(isCreated, c.isCreated);
    EXPECT_EQ(m_events->count(), c.isCreated ? 1 : 0);
    // Compares the text and not just whether a message exists, because with IdTaken there is a
    // message under this id, only not the new one.
    EXPECT_EQ(stored(textMessageId).text() == QStringLiteral("hi"), c.isCreated);
    endTurn();
}

// A refusal's reason is the one line the engine logs for it, for the caller to pass on.
TEST_P(CreateFromFieldsTest, ARefusalCarriesTheReasonItLogsOnce)
{
    const FromFieldsCase& c = GetParam();
    // Same reasoning as for the expected id above: the call here uses up one number, and the
    // creation gets the one after it.
    if (c.isIdTaken) {
        addMessage(messages()->nextTextMessageId() + 1, 4, 2);
    }
    LogCapture log;
    // Starts as a refusal with its own text. An accepted message must turn it into done, and a
    // refused one must replace the text, since "untouched" would not match the log.
    EngineResult result = EngineResult::refused(QStringLiteral("untouched"));
    // The flag is passed as null and just the result is asked for, so the engine has to cope with
    // either output being left out.
    messages()->createTextMessageFromFields(c.userId, c.roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
        QStringLiteral("hi"), TextMessageProperties(), nullptr, &result);
    EXPECT_EQ(result.isDone(), c.isCreated);
    if (c.isCreated) {
        EXPECT_TRUE(result.refusalReason().isEmpty());
        EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty());
    } else {
        EXPECT_FALSE(result.refusalReason().isEmpty());
        // Comparing whole lists also proves that the reason was logged exactly once and that no
        // other critical line came with it.
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { result.refusalReason() });
    }
    endTurn();
}

// User 99 and room 99 do not exist. IdTaken uses a valid author and room, so the occupied id is
// the sole reason for its refusal.
INSTANTIATE_TEST_SUITE_P(Cases, CreateFromFieldsTest,
    ::testing::Values(FromFieldsCase { "Accepted", 1, 2, false, true },
        FromFieldsCase { "MissingRoom", 1, 99, false, false }, FromFieldsCase { "MissingAuthor", 99, 2, false, false },
        FromFieldsCase { "IdTaken", 1, 2, true, false }),
    [](const ::testing::TestParamInfo<FromFieldsCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(TextMessageEngineTest, AnUpdateWithTheSameKeysStoresTheMessageExactlyAsPassed)
{
    addMessage(10, 1, 2, 0, 3000);
    TextMessage edited = stored(10);
    edited.setText(QStringLiteral("edited"));
    // The engine keeps the modification time it is given, even one as old as 5, and does not stamp
    // the current time on an edit.
    edited.setLastModifiedUtcMillis(5);
    messages()->updateTextMessage(edited);
    EXPECT_EQ(stored(10), edited);
    ASSERT_EQ(m_events->count(), 1);
    const auto* event = m_events->at<TextMessagesUpdatedEngineEvent>(0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->textMessages().list(), QList<TextMessage> { edited });
    // The event carries the state before the edit as well, here the text that addMessage() had
    // stored.
    EXPECT_EQ(event->oldTextMessages().list().first().text(), QStringLiteral("text"));

    LogCapture log;
    m_events->clear();
    // An update of an unknown id is refused and does not turn into an insert.
    messages()->updateTextMessage(testTextMessage(11, 1, 2));
    expectRefused(log, QStringList { "TextMessage not found by textMessageId=11." });
}

// Top-level message 10 in room 2 with replies 11 and 12; attachments 20 on 10 and 21 on 12.
class TextMessageCascadeTest : public TextMessageEngineTest {
protected:
    // Message 13 is a separate top-level message in the same room, there to show that deleting 10
    // does not reach beyond its own discussion. The upload task hangs on attachment 21 and has to
    // disappear with it.
    void SetUp() override
    {
        TextMessageEngineTest::SetUp();
        addMessage(10, 1, 2);
        addMessage(11, 4, 2, 10);
        addMessage(12, 1, 2, 10);
        addMessage(13, 4, 2);
        addAttachment(20, 10);
        addAttachment(21, 12);
        addUploadTask(21);
        endTurn();
    }
};

TEST_F(TextMessageCascadeTest, DeletingATopLevelMessageRemovesItsRepliesFirst)
{
    messages()->deleteTextMessage(10);
    // Replies are removed from the newest to the oldest and the top-level message last, giving 12,
    // 11, 10. Attachment 21 belongs to 12 and 20 to 10, so the attachments follow the same order.
    EXPECT_EQ(
        digests(), (QStringList { "AttachmentDeleted 21", "AttachmentDeleted 20", "TextMessageDeleted {12,11,10}" }));
    EXPECT_EQ(storedTextMessageIds(), QList<qint64> { 13 });
    EXPECT_TRUE(storedAttachmentIds({ 20, 21 }).isEmpty());
    // The upload task is removed along with its attachment, so no task is left pointing to an
    // attachment that is gone.
    EXPECT_TRUE(m_storage->attachmentUploadTaskDao()->selectAttachmentUploadTaskByAttachmentId(21).isNull());
    endTurn();

    LogCapture log;
    m_events->clear();
    messages()->deleteTextMessage(10);
    expectRefused(log, QStringList { "TextMessage not found by textMessageId=10." });
}

// A long discussion goes a step at a time: each step takes at most so many messages, the newest
// replies first and a reply's own replies before it, each step's messages told in one event after
// their attachments, the message itself last. Between the steps every message left still has its
// parent, and a reply posted meanwhile goes as well.
TEST_F(TextMessageCascadeTest, StepsTakeBoundedRunsAndLeaveEveryReplyWithItsParent)
{
    // Message 14 answers 11, which is itself a reply, so the discussion is now three levels deep.
    // With 15 added, the full order of deletion is 15, 12, 14, 11, 10.
    addMessage(14, 4, 2, 11);
    addMessage(15, 1, 2, 10);
    endTurn();
    // A parent id of 0 marks a top-level message; any other parent must still be among the stored
    // ids.
    const auto expectEveryParentStored = [this] {
        const QList<qint64> ids = storedTextMessageIds();
        for (const qint64 id : ids) {
            const qint64 parentId = stored(id).parentTextMessageId();
            EXPECT_TRUE(parentId == 0 || ids.contains(parentId)) << id;
        }
    };

    // The limit of 2 covers 15 and 12, and false says that more is left. Message 14 is newer than
    // 12 but has to wait, because it is removed just before its own parent 11.
    EXPECT_FALSE(messages()->deleteTextMessageStep(10, 2));
    EXPECT_EQ(takeDigests(), (QStringList { "AttachmentDeleted 21", "TextMessageDeleted {15,12}" }));
    expectEveryParentStored();
    // Posted between two steps, 16 is now the newest reply to 10, so the next step takes it first
    // and then 14.
    addMessage(16, 1, 2, 10);
    EXPECT_FALSE(messages()->deleteTextMessageStep(10, 2));
    EXPECT_EQ(takeDigests(), QStringList { "TextMessageDeleted {16,14}" });
    expectEveryParentStored();
    // The last two messages fit the limit exactly, and the same step already returns true, so no
    // extra empty step is needed to learn that the work is done.
    EXPECT_TRUE(messages()->deleteTextMessageStep(10, 2));
    EXPECT_EQ(takeDigests(), (QStringList { "AttachmentDeleted 20", "TextMessageDeleted {11,10}" }));
    EXPECT_EQ(storedTextMessageIds(), QList<qint64> { 13 });

    // A message already gone has nothing left to delete.
    LogCapture log;
    // Returns true and logs no critical line, unlike deleteTextMessage(), so a caller may repeat
    // steps until true without caring who removed the message.
    EXPECT_TRUE(messages()->deleteTextMessageStep(10, 2));
    expectRefused(log, {});
    endTurn();
}

TEST_F(TextMessageCascadeTest, MovingATopLevelMessageToAnotherRoomDeletesItsDiscussion)
{
    LogCapture log;
    // Author 1 is not a member of room 3, and the move is accepted all the same; the room itself
    // has to exist.
    TextMessage moved = testTextMessage(10, 1, 3, 0, 3000, QStringLiteral("moved"));
    messages()->updateTextMessage(moved);
    EXPECT_EQ(log.texts(QtWarningMsg), QStringList { "TextMessage database keys or parent changed" });
    // A move deletes the whole discussion under the old keys and then stores message 10 again. Its
    // replies and attachments do not come along, and the move itself is announced as an update.
    EXPECT_EQ(digests(),
        (QStringList { "AttachmentDeleted 21", "AttachmentDeleted 20", "TextMessageDeleted {12,11,10}",
            "TextMessagesUpdated {10}" }));
    EXPECT_EQ(stored(10), moved);
    EXPECT_EQ(storedTextMessageIds(), (QList<qint64> { 10, 13 }));
    // Index 3 is the update, after two attachment events and one deletion event.
    const auto* event = m_events->at<TextMessagesUpdatedEngineEvent>(3);
    ASSERT_NE(event, nullptr);
    // The old message was kept from before the deletion, so listeners can still see that it came
    // from room 2.
    EXPECT_EQ(event->oldTextMessages().list().first().roomId(), 2);
    endTurn();
}

TEST_F(TextMessageCascadeTest, AMoveIntoAMissingRoomLeavesTheMessageDeleted)
{
    LogCapture log;
    // The discussion is deleted before the target room is checked. When the new message is then
    // refused, nothing is restored: 10, 11 and 12 stay gone and no update is announced.
    messages()->updateTextMessage(testTextMessage(10, 1, 99));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Room not found by roomId=99." });
    EXPECT_EQ(
        digests(), (QStringList { "AttachmentDeleted 21", "AttachmentDeleted 20", "TextMessageDeleted {12,11,10}" }));
    EXPECT_EQ(storedTextMessageIds(), QList<qint64> { 13 });
}

TEST_F(TextMessageCascadeTest, DeletingARoomsMessagesMeetsRemovedRepliesAgainAndGoesOn)
{
    LogCapture log;
    // The ids of the room are worked through in turn. Deleting 10 also takes 11 and 12, so when
    // their turn comes they are missing and are logged, and the run still carries on to 13.
    messages()->deleteTextMessagesByRoomId(2);
    EXPECT_EQ(log.texts(QtCriticalMsg),
        (QStringList { "TextMessage not found by textMessageId=11.", "TextMessage not found by textMessageId=12." }));
    EXPECT_EQ(digests(),
        (QStringList { "AttachmentDeleted 21", "AttachmentDeleted 20", "TextMessageDeleted {12,11,10}",
            "TextMessageDeleted {13}" }));
    EXPECT_TRUE(storedTextMessageIds().isEmpty());
}

TEST_F(TextMessageCascadeTest, BulkDeletionsByAuthorAndByRange)
{
    messages()->deleteTextMessagesByUserId(4);
    // User 4 wrote 11 and 13. Each is deleted separately, with its own event, unlike a discussion,
    // which shares one.
    EXPECT_EQ(takeDigests(), (QStringList { "TextMessageDeleted {11}", "TextMessageDeleted {13}" }));
    // Message 12 goes, so the lower bound belongs to the range, while 10 lies below it and stays.
    messages()->deleteTextMessagesByRoomIdAndRange(2, EntityIdRange(12, 20));
    EXPECT_EQ(takeDigests(), (QStringList { "AttachmentDeleted 21", "TextMessageDeleted {12}" }));
    // Deletion follows replies downwards and not upwards: 10 survives although both of its replies
    // are gone.
    EXPECT_EQ(storedTextMessageIds(), QList<qint64> { 10 });
}

// Parent links that loop, as a client can write them.
struct LoopCase {
    const char* name;
    // The cases are built before any fixture has an engine, so they hold functions that receive
    // the engine once the test runs.
    std::function<void(TextMessageEngine*)> makeLoop;
    std::function<void(TextMessageEngine*)> deleteLoop;
    QStringList events;
};

class ParentLoopTest : public TextMessageEngineTest, public ::testing::WithParamInterface<LoopCase> { };

// Deletion follows the replies of each message, and in a loop that path leads back to where it
// started. The test ends only if messages already met are not followed again, and the digest shows
// that each id is listed once.
TEST_P(ParentLoopTest, DeletionEndsAndAnnouncesEachMessageOnce)
{
    GetParam().makeLoop(messages());
    // Building the loop goes through the engine and announces events of its own, which must not
    // mix with those of the deletion.
    m_events->clear();
    GetParam().deleteLoop(messages());
    EXPECT_EQ(digests(), GetParam().events);
    EXPECT_TRUE(storedTextMessageIds().isEmpty());
    EXPECT_TRUE(storedAttachmentIds({ 20, 21 }).isEmpty());
    endTurn();
}

INSTANTIATE_TEST_SUITE_P(Cases, ParentLoopTest,
    ::testing::Values(LoopCase { "SelfParentByEdit",
                          [](TextMessageEngine* e) {
                              e->createTextMessage(testTextMessage(10, 1, 2));
                              // Message 10 becomes its own reply, the shortest loop there is.
                              e->updateTextMessage(testTextMessage(10, 1, 2, 10));
                          },
                          [](TextMessageEngine* e) { e->deleteTextMessage(10); }, { "TextMessageDeleted {10}" } },
        LoopCase { "PartnersByCreation",
            [](TextMessageEngine* e) {
                // Message 11 does not exist yet at this point. The link is accepted because
                // parents are not checked, and the next line closes the loop.
                e->createTextMessage(testTextMessage(10, 1, 2, 11));
                e->createTextMessage(testTextMessage(11, 4, 2, 10));
            },
            [](TextMessageEngine* e) { e->deleteTextMessage(10); }, { "TextMessageDeleted {11,10}" } },
        LoopCase { "ThreeInARingByRoom",
            [](TextMessageEngine* e) {
                // The ring is 11 under 10, 12 under 11 and 10 under 12. Starting at 10, deletion
                // goes down through 11 to 12 and stops where it would meet 10 again, so the ids
                // come out as 12, 11, 10.
                e->createTextMessage(testTextMessage(10, 1, 2, 12));
                e->createTextMessage(testTextMessage(11, 4, 2, 10));
                e->createTextMessage(testTextMessage(12, 4, 2, 11));
            },
            [](TextMessageEngine* e) { e->deleteTextMessagesByRoomId(2); }, { "TextMessageDeleted {12,11,10}" } }),
    [](const ::testing::TestParamInfo<LoopCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(TextMessageEngineTest, InsertOrUpdateAnnouncesAllInsertsThenAllUpdates)
{
    addMessage(10, 1, 2);
    addMessage(11, 1, 2);
    addMessage(12, 4, 2, 11);
    TextMessage edited = testTextMessage(10, 1, 2, 0, 3000, QStringLiteral("edited"));
    // The batch mixes new messages 30 and 29, an edit of 10, an unknown author in 31 and a move of
    // 11 to room 3. The moved message is announced among the created ones, because its old version
    // was deleted first, and the event lists ids in ascending order rather than in the order
    // passed.
    messages()->insertOrUpdateTextMessages({ testTextMessage(30, 4, 2), edited, testTextMessage(31, 99, 2),
        testTextMessage(11, 1, 3), testTextMessage(29, 5, 3) });
    // The move of 11 takes its reply 12; the refused 31 is only logged.
    EXPECT_EQ(digests(),
        (QStringList {
            "TextMessageDeleted {12,11}", "TextMessagesCreated {11,29,30} bulk", "TextMessagesUpdated {10}" }));
    EXPECT_EQ(stored(10).text(), QStringLiteral("edited"));
    EXPECT_EQ(stored(11).roomId(), 3);

    LogCapture log;
    m_events->clear();
    // A batch in which nothing was accepted announces no event at all, not an empty one, and an
    // empty batch behaves the same way.
    messages()->insertOrUpdateTextMessages({ testTextMessage(40, 99, 2) });
    messages()->insertOrUpdateTextMessages({});
    EXPECT_EQ(m_events->count(), 0);
    EXPECT_TRUE(log.texts(QtDebugMsg).filter("doCreateTextMessage failed").isEmpty());
}

TEST_F(TextMessageEngineTest, ReadTimestampsAreClampedAndSkippedOutsideTheReadersRooms)
{
    addMessage(10, 1, 2);
    addMessage(11, 1, 2);
    addMessage(12, 1, 2);
    addMessage(13, 5, 3);
    TextMessage earlierRead = stored(12);
    earlierRead.properties().textMessageReadTimestamps().insert(4, 9000);
    // Written through the DAO, so this earlier read mark adds no event to those checked below.
    m_storage->textMessageDao()->updateTextMessage(earlierRead);

    LogCapture log;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // User 4 is a member of room 2 only. A time in the future for 10 is cut to now and -5 for 11
    // is raised to 0. The 7000 for 12 is kept as it is, 13 lies in room 3, and 99 does not exist.
    messages()->setTextMessagesReadTimestamps(
        4, { { 10, std::numeric_limits<qint64>::max() }, { 11, -5 }, { 12, 7000 }, { 13, 100 }, { 99, 100 } });
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(log.texts(QtCriticalMsg),
        (QStringList { "Cannot set read timestamp because the reader is not related to the room in which the text "
                       "message is located.",
            "TextMessage not found by textMessageId=99." }));
    // The exact time is unknown, but it must lie between the two clock readings taken around the
    // call.
    const qint64 readNow = stored(10).properties().textMessageReadTimestamps().value(4);
    EXPECT_GE(readNow, before);
    EXPECT_LE(readNow, after);
    // The fallback of -1 tells a stored 0 apart from a missing entry.
    EXPECT_EQ(stored(11).properties().textMessageReadTimestamps().value(4, -1), 0);
    // The later mark of 9000 is replaced by the earlier 7000: the last call wins, not the latest
    // time.
    EXPECT_EQ(stored(12).properties().textMessageReadTimestamps().value(4), 7000);
    // Setting a read mark also moves the modification time to now, even when the mark itself lies
    // far in the past.
    EXPECT_GE(stored(12).lastModifiedUtcMillis(), before);
    EXPECT_TRUE(stored(13).properties().textMessageReadTimestamps().isEmpty());
    // The two refused entries do not stop the rest, and the three changed messages share one
    // event.
    EXPECT_EQ(digests(), QStringList { "TextMessagesUpdated {10,11,12}" });
    const auto* event = m_events->at<TextMessagesUpdatedEngineEvent>(0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->oldTextMessages().value(12).properties().textMessageReadTimestamps().value(4), 9000);
}

TEST_F(TextMessageEngineTest, MarkingAsReadRecordsTheReadTimesAndAnnouncesTheReader)
{
    addMessage(10, 1, 2);
    addMessage(11, 1, 2);
    // Message 99 does not exist, yet it does not keep 10 from being marked, and the call still
    // results in a single item.
    messages()->markTextMessagesAsRead({ 10, 99 }, 4);
    EXPECT_TRUE(stored(10).properties().textMessageReadTimestamps().contains(4));
    EXPECT_FALSE(stored(11).properties().textMessageReadTimestamps().contains(4));
    EXPECT_EQ(readTimestampItemCount(), 1);
    QStringList events = takeDigests();
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events.first().startsWith("LocalDataItemCreatedEngineEvent["));
    // The reader is announced after the item has been created, so the order of the two events is
    // part of the check.
    EXPECT_EQ(events.last(), "TextMessagesMarkedAsRead 4");

    // Message 10 is already read, so 11 is the one left to mark, which adds one more item.
    messages()->markRoomAsRead(2, 4);
    EXPECT_TRUE(stored(11).properties().textMessageReadTimestamps().contains(4));
    EXPECT_EQ(readTimestampItemCount(), 2);
    EXPECT_EQ(takeDigests().size(), 2);

    // Nothing left unread: no item, but the reader is still announced.
    messages()->markRoomAsRead(2, 4);
    EXPECT_EQ(readTimestampItemCount(), 2);
    EXPECT_EQ(takeDigests(), QStringList { "TextMessagesMarkedAsRead 4" });

    // At most 100 ids per item.
    QList<qint64> manyIds;
    for (qint64 textMessageId = 1000; textMessageId < 1250; ++textMessageId) {
        manyIds.append(textMessageId);
    }
    // 250 ids are split into 100, 100 and 50, which makes three more items: 2 + 3 = 5. None of
    // these messages exists, so the items are cut by the ids passed and not by the messages found.
    messages()->markTextMessagesAsRead(FlatSet<qint64>(manyIds), 4);
    EXPECT_EQ(readTimestampItemCount(), 5);
    // Three item events and one for the reader: the reader is announced once per call, not once
    // per item.
    EXPECT_EQ(m_events->count(), 4);
}

TEST_F(TextMessageEngineTest, NeighbourAndLatestQueries)
{
    addMessage(10, 1, 2);
    addMessage(11, 4, 2, 10);
    addMessage(12, 4, 3);
    addMessage(13, 1, 2);
    addMessage(14, 1, 2, 13);
    // Message 10 is the first in its room and 99 is unknown; both give a null message.
    EXPECT_TRUE(messages()->previousTextMessage(10).isNull());
    EXPECT_TRUE(messages()->previousTextMessage(99).isNull());
    // Every message of the room counts, replies included.
    EXPECT_EQ(messages()->previousTextMessage(13).textMessageId(), 11);
    EXPECT_EQ(messages()->latestTextMessageInRoom(2).textMessageId(), 14);
    EXPECT_TRUE(messages()->latestTextMessageInRoom(99).isNull());
    // Message 14 by the same user is newer but is a reply, so the answer is 13.
    EXPECT_EQ(messages()->lastTopLevelTextMessageByUserIdAndRoomId(1, 2).textMessageId(), 13);
    // User 4 wrote just a reply in this room, which does not count as top-level.
    EXPECT_TRUE(messages()->lastTopLevelTextMessageByUserIdAndRoomId(4, 2).isNull());
    EXPECT_EQ(messages()->lastTextMessageByUserIdInDiscussion(4, 10).textMessageId(), 11);
    // The top-level message itself when the user wrote no reply.
    EXPECT_EQ(messages()->lastTextMessageByUserIdInDiscussion(1, 10).textMessageId(), 10);
    EXPECT_TRUE(messages()->lastTextMessageByUserIdInDiscussion(5, 10).isNull());
    // User 4 can see room 2 only, which leaves 10 and 14. Message 12 is left out even though user
    // 4 wrote it, because it is in room 3, and 99 does not exist.
    EXPECT_EQ(messages()->textMessagesByTextMessageIdsForUser({ 10, 12, 14, 99 }, 4).list().size(), 2);
    EXPECT_EQ(messages()->distinctUserIdsByRoomId(2), (FlatSet<qint64> { 1, 4 }));
    EXPECT_EQ(messages()->textMessageCount(), 5);
}

TEST_F(TextMessageEngineTest, DiscussionsAreAskedOfTopLevelMessagesOnly)
{
    addMessage(10, 1, 2);
    addMessage(11, 4, 2, 10);
    addMessage(12, 4, 2, 10);
    addMessage(13, 1, 2);
    EXPECT_EQ(messages()->discussionTextMessageIds(10), (FlatSet<qint64> { 11, 12 }));
    // Participants are those who replied: user 1 wrote the top-level message but no reply, and is
    // not included.
    EXPECT_EQ(messages()->discussionParticipantUserIds(10), FlatSet<qint64> { 4 });
    LogCapture log;
    // A top-level message without replies gives an empty set and no log line. The two calls after
    // it also give an empty set, but each logs why.
    EXPECT_TRUE(messages()->discussionTextMessageIds(13).isEmpty());
    EXPECT_TRUE(log.texts().isEmpty());
    EXPECT_TRUE(messages()->discussionTextMessageIds(11).isEmpty());
    EXPECT_TRUE(messages()->discussionTextMessageIds(99).isEmpty());
    EXPECT_EQ(log.texts(QtCriticalMsg),
        (QStringList {
            "Top level TextMessage expected by textMessageId=11.", "TextMessage not found by textMessageId=99." }));
}

TEST_F(TextMessageEngineTest, MeetingsComeInOrderOfTheirStart)
{
    const auto addMeeting = [this](qint64 textMessageId, qint64 roomId, qint64 startUtcMillis) {
        TextMessageProperties properties;
        // A negative start leaves the property out, which makes a meeting without any date.
        if (startUtcMillis >= 0) {
            properties.setDateTimeDuration(DateTimeDuration(startUtcMillis, 3600000));
        }
        // Inserted through the DAO because the shared helper makes ordinary messages, while these
        // need the Meeting type and a start time.
        m_storage->textMessageDao()->insertTextMessage(TextMessage(textMessageId, 1, roomId, 0,
            TextMessageType::Meeting, TextMarkupType::TextPlain, QString(), properties, 1, 1));
    };
    addMeeting(10, 2, 50000);
    addMeeting(11, 2, 20000);
    addMeeting(12, 3, 10000);
    addMeeting(13, 2, -1);
    addMessage(14, 1, 2);
    // Meeting 13 has no start and sorts before the dated ones, then 11 at 20000 and 10 at 50000.
    // Meeting 12 starts earlier than both but is in room 3, where user 4 is not a member, and 14
    // is no meeting.
    EXPECT_EQ(messages()->meetingsOfUser(4), (QList<qint64> { 13, 11, 10 }));
    // User 3 is in no room, so there is no meeting to return.
    EXPECT_TRUE(messages()->meetingsOfUser(3).isEmpty());
}

} // namespace
