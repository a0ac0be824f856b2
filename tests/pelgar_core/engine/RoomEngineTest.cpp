/*
 * Tests how rooms are created, updated, queried, cleared and deleted, by comparing what is left in
 * storage with the events recorded and the lines logged. The base fixture writes users, room 2 and
 * its members behind the engine, and the clearing tests add a fixed set of messages, attachments
 * and tasks whose ids recur in the expected texts. Refused calls have to leave storage as it was
 * and emit nothing. Clearing and deletion run both in one call and in steps, where a
 * ChatHistoryClearing passed by pointer links one step to the next.
 */
#include "RoomEngine.h"

#include "ChatHistoryClearing.h"
#include "EngineDataFixture.h"
#include "LocalDataItem.h"
#include "LocalDataItemDao.h"
#include "LocalDataItemDataType.h"
#include "LogCapture.h"
#include "RoomSet.h"
#include "TimeRange.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"

#include <functional>

namespace {

UserToRoomRelation roomMember(qint64 userId, qint64 roomId)
{
    return UserToRoomRelation(userId, roomId, UserToRoomRelationProperties());
}

// The times are 5000 while addRoom writes 2000, so a test can tell that an update stored the
// room's times as passed.
Room publicRoom(qint64 roomId, const QString& name = QStringLiteral("news"))
{
    return Room(roomId, RoomType::Public, name, RoomProperties(), 5000, 5000);
}

// Users 1..5; public room 2 with 1 and 4.
class RoomEngineTest : public EngineDataTest {
protected:
    // The base SetUp comes first because it makes the storage and the engine that the helpers
    // write to. endTurn commits the rows, so a test starts with no transaction pending.
    void SetUp() override
    {
        EngineDataTest::SetUp();
        for (qint64 userId = 1; userId <= 5; ++userId) {
            addUser(userId);
        }
        addRoom(2);
        addMembers(2, { 1, 4 });
        endTurn();
    }

    RoomEngine* rooms() const { return m_engine->roomEngine(); }

    // Gives one text per room, its id and member count: "2:2" is room 2 with its two members.
    // Comparing both reveals a half-made creation, such as a room without members or members added
    // to an existing room.
    QStringList storedRooms() const
    {
        QStringList texts;
        for (const Room& room : rooms()->allRooms()) {
            texts.append(QStringLiteral("%1:%2")
                             .arg(room.roomId())
                             .arg(m_engine->userToRoomRelationEngine()
                                      ->userToRoomRelationsByRoomId(room.roomId())
                                      .userIds()
                                      .size()));
        }
        return texts;
    }
};

// criticalLog decides what the tests expect: empty means that the room is created, otherwise it is
// the beginning of the one critical line, and rooms is then the unchanged "2:2".
struct CreateRoomCase {
    const char* name;
    Room room;
    QList<UserToRoomRelation> relations;
    QStringList rooms;
    QString criticalLog;
};

class CreateRoomTest : public RoomEngineTest, public ::testing::WithParamInterface<CreateRoomCase> { };

TEST_P(CreateRoomTest, StoresTheRoomWithItsMembersOrNothing)
{
    LogCapture log;
    rooms()->createRoom(GetParam().room, UserToRoomRelationSet(GetParam().relations));
    EXPECT_EQ(storedRooms(), GetParam().rooms);
    const QStringList critical = log.texts(QtCriticalMsg);
    if (GetParam().criticalLog.isEmpty()) {
        EXPECT_TRUE(critical.isEmpty()) << critical.join('\n').toStdString();
        // The room event stands for its memberships.
        EXPECT_EQ(digests(), QStringList { QStringLiteral("RoomCreatedEngineEvent[m_roomId=7]") });
        EXPECT_EQ(rooms()->roomByRoomId(7).roomName(), QStringLiteral("news"));
    } else {
        ASSERT_EQ(critical.size(), 1);
        EXPECT_TRUE(critical.first().startsWith(GetParam().criticalLog)) << critical.first().toStdString();
        EXPECT_EQ(m_events->count(), 0);
    }
    endTurn();
}

// A refusal's reason is the one line the engine logs for it, for the caller to pass on.
TEST_P(CreateRoomTest, ARefusalCarriesTheReasonItLogsOnce)
{
    LogCapture log;
    const EngineResult result = rooms()->createRoom(GetParam().room, UserToRoomRelationSet(GetParam().relations));
    EXPECT_EQ(result.isDone(), GetParam().criticalLog.isEmpty());
    // Accepted rooms pass here whatever the reason holds, since their expected prefix is empty.
    // For refusals the prefix is compared, and the check below ties the whole reason to the logged
    // line.
    EXPECT_TRUE(result.refusalReason().startsWith(GetParam().criticalLog)) << result.refusalReason().toStdString();
    if (!result.isDone()) {
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { result.refusalReason() });
    }
    endTurn();
}

// In MissingUser and MemberOfAnotherRoom the first member is valid and the second is not, and
// still no room is stored: one bad member refuses the whole call. ExistingRoomId passes user 3 for
// room 2, whose count has to stay 2. GoogleTest builds the test names from the name field, which
// therefore has to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, CreateRoomTest,
    ::testing::Values(CreateRoomCase { "ThreeMembers", publicRoom(7),
                          { roomMember(1, 7), roomMember(3, 7), roomMember(5, 7) }, { "2:2", "7:3" }, {} },
        CreateRoomCase { "NullRoom", Room(), { roomMember(1, 7) }, { "2:2" }, "Wrong room argument: Room[" },
        CreateRoomCase { "NoMembers", publicRoom(7), {}, { "2:2" }, "Wrong userToRoomRelations argument: is empty" },
        CreateRoomCase {
            "ExistingRoomId", publicRoom(2), { roomMember(3, 2) }, { "2:2" }, "Room already exists with roomId=2" },
        CreateRoomCase { "MissingUser", publicRoom(7), { roomMember(1, 7), roomMember(99, 7) }, { "2:2" },
            "Wrong UserToRoomRelation: user not found by userId: 99" },
        CreateRoomCase { "MemberOfAnotherRoom", publicRoom(7), { roomMember(1, 7), roomMember(3, 8) }, { "2:2" },
            "Wrong UserToRoomRelation: userToRoomRelation.roomId() != room.roomId()" }),
    [](const ::testing::TestParamInfo<CreateRoomCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(RoomEngineTest, APrivateRoomIsMadeOncePerPairAndIgnoresSharedPublicRooms)
{
    EXPECT_TRUE(rooms()->privateRoomOfUsers(1, 4).isNull());
    rooms()->createPrivateRoom(1, 4);
    // Looked up with the users swapped: the pair has no order, which is also why creating (4, 1)
    // below is refused.
    const Room room = rooms()->privateRoomOfUsers(4, 1);
    ASSERT_FALSE(room.isNull());
    EXPECT_EQ(room.roomType(), RoomType::Private);
    EXPECT_TRUE(room.roomName().isEmpty());
    EXPECT_EQ(room.createdUtcMillis(), room.lastModifiedUtcMillis());
    EXPECT_EQ(m_engine->userToRoomRelationEngine()->userIdsByRoomId(room.roomId()), (QList<qint64> { 1, 4 }));
    EXPECT_EQ(digests(), QStringList { QStringLiteral("RoomCreatedEngineEvent[m_roomId=%1]").arg(room.roomId()) });
    m_events->clear();

    LogCapture log;
    EXPECT_EQ(rooms()->createPrivateRoom(4, 1).refusalReason(), QStringLiteral("Private room already exists"));
    EXPECT_EQ(rooms()->createPrivateRoom(1, 99).refusalReason(), QStringLiteral("User not found by user-id=99"));
    EXPECT_EQ(
        log.texts(QtCriticalMsg), (QStringList { "Private room already exists", "User not found by user-id=99" }));
    EXPECT_EQ(m_events->count(), 0);
    EXPECT_EQ(rooms()->allRooms().size(), 2);
    EXPECT_TRUE(rooms()->privateRoomOfUsers(1, 1).isNull());
    EXPECT_TRUE(rooms()->privateRoomOfUsers(1, 5).isNull());
}

TEST_F(RoomEngineTest, UpdatingWritesTheRoomAsPassedOrRefusesAMissingOne)
{
    rooms()->updateRoom(publicRoom(2, QStringLiteral("renamed")));
    EXPECT_EQ(rooms()->roomByRoomId(2).roomName(), QStringLiteral("renamed"));
    EXPECT_EQ(rooms()->roomByRoomId(2).lastModifiedUtcMillis(), 5000);
    EXPECT_EQ(takeDigests(), QStringList { "RoomUpdatedEngineEvent[m_roomId=2]" });

    LogCapture log;
    rooms()->updateRoom(publicRoom(9));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Room not found by roomId=9." });
    EXPECT_TRUE(rooms()->roomByRoomId(9).isNull());
    EXPECT_EQ(m_events->count(), 0);
}

TEST_F(RoomEngineTest, DeletingARoomRemovesEverythingInItAndAnnouncesItLast)
{
    // Room 3 is the control: message 13, attachment 22 and its download task have to survive the
    // deletion of room 2. Attachment 21 hangs on reply 11, so the attachments of replies are
    // covered as well.
    addRoom(3);
    addMembers(3, { 5 });
    addMessage(10, 1, 2);
    addMessage(11, 4, 2, 10);
    addMessage(12, 4, 2);
    addMessage(13, 5, 3);
    addAttachment(20, 10);
    addAttachment(21, 11);
    addAttachment(22, 13);
    addUploadTask(20);
    addDownloadTask(21);
    addDownloadTask(22);

    // Both membership events and the room event name users 1 and 4, so the users to notify have to
    // be collected before the memberships go.
    rooms()->deleteRoom(2);

    // The tasks and memberships first, no per-message events, the room event last.
    EXPECT_EQ(digests(),
        (QStringList { "AttachmentUploadTaskDeleted 20", "AttachmentDownloadTaskDeleted 21",
            "UserToRoomRelationDeletedEngineEvent[m_userId=1, m_roomId=2, m_usersToNotify={1,4}]",
            "UserToRoomRelationDeletedEngineEvent[m_userId=4, m_roomId=2, m_usersToNotify={1,4}]",
            "RoomDeleted 2 attachments {20,21} notify {1,4}" }));
    EXPECT_TRUE(rooms()->roomByRoomId(2).isNull());
    EXPECT_EQ(storedTextMessageIds(), QList<qint64> { 13 });
    EXPECT_EQ(storedAttachmentIds({ 20, 21, 22 }), QList<qint64> { 22 });
    EXPECT_FALSE(m_storage->attachmentDownloadTaskDao()->selectAttachmentDownloadTaskByAttachmentId(22).isNull());
    endTurn();

    LogCapture log;
    m_events->clear();
    rooms()->deleteRoom(2);
    expectRefused(log, QStringList { "Room not found by roomId=2." });
}

// Period [2000, 4000): top-level messages 5 and 9 lie in it; 9 has replies 10 and 14.
class ClearChatHistoryTest : public RoomEngineTest {
protected:
    // Message 3 is too early and 15 too late, while 5 sits on the inclusive start. Reply 7 lies in
    // the period under a message that does not, and replies 10 and 14 lie outside it under one
    // that does. The upload tasks belong to attachment 31, on reply 14, and 33, on message 15, so
    // clearing the period has one task to drop and one to leave.
    void SetUp() override
    {
        RoomEngineTest::SetUp();
        addMessage(3, 1, 2, 0, 1000);
        addMessage(5, 1, 2, 0, 2000);
        addMessage(7, 4, 2, 3, 2500);
        addMessage(9, 4, 2, 0, 3000);
        addMessage(10, 1, 2, 9, 9000);
        addMessage(14, 4, 2, 9, 9500);
        addMessage(15, 1, 2, 0, 5000);
        addAttachment(30, 5);
        addAttachment(31, 14);
        addAttachment(32, 9);
        addAttachment(33, 15);
        addUploadTask(31);
        addUploadTask(33);
        endTurn();
    }
};

TEST_F(ClearChatHistoryTest, ClearsTheTopLevelMessagesOfThePeriodWithTheirWholeDiscussions)
{
    // Top-level messages go oldest first, and within a discussion the replies go newest first with
    // the top-level message last: 5, then 14, 10 and 9.
    rooms()->clearChatHistory(2, TimeRange(2000, 4000));
    EXPECT_EQ(digests(),
        (QStringList { "AttachmentUploadTaskDeleted 31",
            "ChatHistoryCleared 2 attachments {30,31,32} notify {1,4} messages {5,14,10,9}" }));
    // A reply is never cleared on its own, nor kept when its top-level message goes.
    EXPECT_EQ(storedTextMessageIds(), (QList<qint64> { 3, 7, 15 }));
    EXPECT_EQ(storedAttachmentIds({ 30, 31, 32, 33 }), QList<qint64> { 33 });
    endTurn();
}

TEST_F(ClearChatHistoryTest, APeriodWithoutTopLevelMessagesOrAMissingRoomClearsNothing)
{
    LogCapture log;
    // The period covers replies 10 and 14, at 9000 and 9500, but no top-level message, so there is
    // nothing to clear.
    rooms()->clearChatHistory(2, TimeRange(6000, 20000));
    rooms()->clearChatHistory(8, TimeRange(0, 20000));
    expectRefused(log, QStringList { "Room not found by roomId=8." });
    EXPECT_EQ(storedTextMessageIds().size(), 7);
}

TEST_F(ClearChatHistoryTest, ANullPeriodIsRefusedBeforeTheRoomIsLookedAt)
{
    LogCapture log;
    rooms()->clearChatHistory(2, TimeRange());
    EXPECT_EQ(log.texts(), QStringList { "Chat history of roomId=2 not cleared: no period" });
    EXPECT_EQ(log.texts(QtWarningMsg).size(), 1);
    EXPECT_EQ(m_events->count(), 0);
    EXPECT_EQ(storedTextMessageIds().size(), 7);
}

// A clearing answered before it runs is recorded; running it drops the record with the
// messages, and a start runs whatever a stop left recorded.
TEST_F(ClearChatHistoryTest, ARecordedClearingRunsOnceAndAStartRunsWhatWasLeft)
{
    const auto pendingCount = [this] {
        return m_storage->localDataItemDao()
            ->selectLocalDataItemsByDataType(LocalDataItemDataType::PendingChatHistoryClearing, -1)
            .size();
    };
    // 0 stands for nothing recorded, which is why a real record is checked below to have an id
    // above 0.
    EXPECT_EQ(rooms()->recordPendingChatHistoryClearing(2, TimeRange()), 0);
    EXPECT_EQ(pendingCount(), 0);

    const qint64 pending = rooms()->recordPendingChatHistoryClearing(2, TimeRange(2000, 4000));
    EXPECT_GT(pending, 0);
    EXPECT_EQ(pendingCount(), 1);
    EXPECT_EQ(storedTextMessageIds().size(), 7);
    rooms()->clearPendingChatHistory(pending);
    EXPECT_EQ(storedTextMessageIds(), (QList<qint64> { 3, 7, 15 }));
    EXPECT_EQ(pendingCount(), 0);
    m_events->clear();
    rooms()->clearPendingChatHistory(pending);
    EXPECT_EQ(m_events->count(), 0);
    endTurn();

    // As a stop leaves them: one for a room that was deleted since, which clears nothing.
    rooms()->recordPendingChatHistoryClearing(2, TimeRange(4000, 6000));
    rooms()->recordPendingChatHistoryClearing(8, TimeRange(0, 9000));
    endTurn();
    LogCapture log;
    rooms()->resumePendingChatHistoryClearings();
    // Message 15, at 5000, falls in the recorded period of 4000 to 6000 and goes; the record for
    // room 8 clears nothing but is dropped as well.
    EXPECT_EQ(storedTextMessageIds(), (QList<qint64> { 3, 7 }));
    EXPECT_EQ(pendingCount(), 0);
    EXPECT_EQ(log.texts(QtInfoMsg).size(), 2);
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty());
    endTurn();
}

// A clearing a step at a time: each step clears the oldest of what is left, a discussion's
// newest replies before the rest of it, and tells of its messages in one event; the record stays
// until the last step drops it, so that a stop between steps leaves the rest to the next start.
TEST_F(ClearChatHistoryTest, StepsClearTheOldestFirstAndOnlyTheLastDropsTheRecord)
{
    const auto pendingIds = [this] { return rooms()->pendingChatHistoryClearingIds(); };
    const qint64 pending = rooms()->recordPendingChatHistoryClearing(2, TimeRange(2000, 4000));
    ChatHistoryClearing clearing = rooms()->pendingChatHistoryClearing(pending);
    EXPECT_EQ(clearing.roomId, 2);
    // With a step size of 2 this takes message 5 and reply 14, and returns false because 10 and 9
    // are left. The replies' own times lie outside the period, so they can be found just through
    // message 9, which therefore has to go last.
    EXPECT_FALSE(rooms()->clearChatHistoryStep(&clearing, 2));
    EXPECT_EQ(takeDigests(),
        (QStringList { "AttachmentUploadTaskDeleted 31",
            "ChatHistoryCleared 2 attachments {30,31} notify {1,4} messages {5,14}" }));
    EXPECT_EQ(storedTextMessageIds(), (QList<qint64> { 3, 7, 9, 10, 15 }));
    EXPECT_EQ(pendingIds(), QList<qint64> { pending });
    endTurn();

    // As the next start takes it up.
    ChatHistoryClearing resumed = rooms()->pendingChatHistoryClearing(pending);
    // resumed was read from the record and not handed on from the first step, yet it goes on with
    // 10 and 9: the record and the messages still stored are enough to find the place.
    EXPECT_TRUE(rooms()->clearChatHistoryStep(&resumed, 2));
    EXPECT_EQ(takeDigests(), QStringList { "ChatHistoryCleared 2 attachments {32} notify {1,4} messages {10,9}" });
    EXPECT_EQ(storedTextMessageIds(), (QList<qint64> { 3, 7, 15 }));
    EXPECT_TRUE(pendingIds().isEmpty());
    EXPECT_EQ(rooms()->pendingChatHistoryClearing(pending).roomId, 0);
    endTurn();
}

// A room's deletion a step at a time: the messages go as a clearing of all time takes them,
// telling nobody, then the room as deleteRoom deletes it. Messages posted meanwhile (past the
// range the first step took, or under a discussion not reached yet) go with it; another room's
// do not. A deletion that finds its room gone has nothing to do.
TEST_F(ClearChatHistoryTest, ARoomDeletedStepByStepTakesWhatIsPostedMeanwhileAndGoesLast)
{
    addRoom(3);
    addMembers(3, { 5 });
    addMessage(40, 5, 3);
    m_events->clear();
    ChatHistoryClearing deletion;
    deletion.roomId = 2;
    EXPECT_FALSE(rooms()->deleteRoomStep(&deletion, 2));
    // Message 20 has the earliest time in the room but comes after 15 in the expected events, so a
    // late post waits its turn whatever its time. Message 21 is a reply to 9 and goes before the
    // older replies 14 and 10.
    addMessage(20, 1, 2, 0, 100);
    addMessage(21, 4, 2, 9);
    endTurn();
    QList<bool> results;
    // The bound of 20 keeps the test from hanging if no step reports the end; the comparison below
    // then fails.
    do {
        results.append(rooms()->deleteRoomStep(&deletion, 2));
        endTurn();
    } while (!results.last() && results.size() < 20);
    // With the step before the loop, five steps are taken. The event with 14, 10 and 9 shows that
    // the 2 passed is not a strict limit on messages: a top-level message may go together with the
    // last two of its replies.
    EXPECT_EQ(results, (QList<bool> { false, false, false, true }));
    EXPECT_EQ(digests(),
        (QStringList { "ChatHistoryCleared 2 attachments {} notify {} messages {7,3}",
            "ChatHistoryCleared 2 attachments {30} notify {} messages {5,21}", "AttachmentUploadTaskDeleted 31",
            "ChatHistoryCleared 2 attachments {31,32} notify {} messages {14,10,9}", "AttachmentUploadTaskDeleted 33",
            "ChatHistoryCleared 2 attachments {33} notify {} messages {15}",
            "ChatHistoryCleared 2 attachments {} notify {} messages {20}",
            "UserToRoomRelationDeletedEngineEvent[m_userId=1, m_roomId=2, m_usersToNotify={1,4}]",
            "UserToRoomRelationDeletedEngineEvent[m_userId=4, m_roomId=2, m_usersToNotify={1,4}]",
            "RoomDeleted 2 attachments {} notify {1,4}" }));
    EXPECT_TRUE(rooms()->roomByRoomId(2).isNull());
    EXPECT_EQ(storedTextMessageIds(), QList<qint64> { 40 });
    EXPECT_TRUE(storedAttachmentIds({ 30, 31, 32, 33 }).isEmpty());

    // Another deletion of the same room that was under way ends quietly; a new one was refused.
    m_events->clear();
    LogCapture log;
    // A result of true means that there is nothing more to do, not that this call deleted the
    // room. The object deletion has been through the earlier steps, so finding the room gone is no
    // error; late starts afresh and is refused, but ends at once too.
    EXPECT_TRUE(rooms()->deleteRoomStep(&deletion, 2));
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty());
    ChatHistoryClearing late;
    late.roomId = 2;
    EXPECT_TRUE(rooms()->deleteRoomStep(&late, 2));
    expectRefused(log, QStringList { "Room not found by roomId=2." });
}

TEST_F(RoomEngineTest, QueriesFollowTheMemberships)
{
    addPrivateRoom(3, { 1, 5 });
    addRoom(6);
    addMembers(6, { 5 });
    EXPECT_EQ(rooms()->roomsByUserId(1).roomIds(), (FlatSet<qint64> { 2, 3 }));
    EXPECT_EQ(rooms()->roomsByUserIdAndRoomType(5, RoomType::Public).roomIds(), FlatSet<qint64> { 6 });
    EXPECT_EQ(rooms()->roomIdsByUserIdAndRoomType(1, RoomType::Private), FlatSet<qint64> { 3 });
    EXPECT_TRUE(rooms()->roomIdsByUserIdAndRoomType(2, RoomType::Public).isEmpty());
    // The repeated 6 gives one room, and the unknown 99 is left out without failing the query.
    EXPECT_EQ(rooms()->roomsByRoomIds({ 6, 99, 2, 6 }).roomIds(), (FlatSet<qint64> { 2, 6 }));
    EXPECT_EQ(rooms()->privateRoomOfUsers(5, 1).roomId(), 3);
    EXPECT_TRUE(rooms()->isUserInRoom(4, 2));
    EXPECT_FALSE(rooms()->isUserInRoom(4, 99));
    // No endTurn follows: the next query has to see the membership gone within the same turn.
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(4, 2);
    EXPECT_FALSE(rooms()->isUserInRoom(4, 2));
}

} // namespace
