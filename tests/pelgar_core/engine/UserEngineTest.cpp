/*
 * Tests the writes, deletions and lookups of the user engine against the storage and the events it
 * announces. A parameterised suite runs one write per case and compares event digests, remaining
 * names and the critical log, so that a refusal is seen to change nothing there. The deletion
 * fixtures build on one another: five plain users, then rooms, messages and attachments around
 * user 3, then so many messages that a deletion takes several slices. Later slices run from the
 * event loop, so a test either waits with runUntil or steps through them by hand. A server stop is
 * played by dropping the engine and opening the same database again.
 */
#include "UserEngine.h"

#include "DiscussionChart.h"
#include "EngineDataFixture.h"
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "RoomEngine.h"
#include "TextMessageEngine.h"
#include "UserPicture.h"
#include "UserPictureDao.h"
#include "UserPictureEngine.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotDao.h"
#include "UserSet.h"
#include "UserUpdatedEngineEvent.h"
#include "engine_impl/UserEngineImpl.h"

#include <functional>

namespace {

// Gives a user who is not an administrator and whose properties are empty except for the e-mail
// addresses.
User account(qint64 userId, const QString& userName, const UserStatus& status = UserStatus::Active,
    const QStringList& emailAddresses = {})
{
    // The values go by position: the addresses must stay the eleventh argument, or they land in
    // another list of the properties.
    const UserProperties properties(QString(), QString(), QString(), QString(), QString(), QDate(), QString(),
        QString(), QString(), {}, emailAddresses, {}, {}, GlobalPermissions(), false, false);
    return User(userId, userName, QStringLiteral("hash"), status, false, properties, 1000, 2000);
}

// Sessions made here differ in their id and user alone, so a test can tell by the user id whose
// session was left.
UserSessionSnapshot sessionSnapshot(const QByteArray& userSessionId, qint64 userId)
{
    return UserSessionSnapshot(userSessionId, userId,
        UserSessionSnapshotProperties(ClientType::Android, QStringLiteral("token"), QString(), QByteArray(), true), 5);
}

// Users 1..5 named userN, none an administrator.
class UserEngineTest : public EngineDataTest {
protected:
    void SetUp() override
    {
        EngineDataTest::SetUp();
        for (qint64 userId = 1; userId <= 5; ++userId) {
            addUser(userId);
        }
        // The tests compare the recorded events as a whole or read them from index 0, so no event
        // of this set-up may still be recorded when a test starts.
        endTurn();
    }

    UserEngine* users() const { return m_engine->userEngine(); }
};

// One write against users 1 to 5 and all that it may leave behind. A refused write has no events,
// the names unchanged and one critical log text.
struct WriteCase {
    const char* name;
    std::function<void(UserEngine*)> write;
    QStringList events;
    // In the order of allUsers(), so a renamed user keeps its place: renaming user 3 puts "three"
    // third.
    QStringList userNames;
    // Empty means that no critical message may be logged; otherwise exactly one with this text
    // must be.
    QString criticalLog;
    // Where the storage cache answers otherwise: a user without rooms has no roommates there,
    // where the table counts the user itself.
    QStringList eventsOverStorageCache = {};
};

class UserWriteTest : public UserEngineTest, public ::testing::WithParamInterface<WriteCase> { };

TEST_P(UserWriteTest, WritesAndAnnouncesOrRefuses)
{
    // Must exist before the write runs, or the text of a refusal would be missed.
    LogCapture log;
    GetParam().write(users());
    // An empty eventsOverStorageCache means that both storages give the same events, so the list
    // in events holds for the cache as well.
    const bool cacheDiffers = engineTestsUseStorageCache() && !GetParam().eventsOverStorageCache.isEmpty();
    EXPECT_EQ(digests(), cacheDiffers ? GetParam().eventsOverStorageCache : GetParam().events);
    QStringList userNames;
    for (const User& user : users()->allUsers()) {
        userNames.append(user.userName());
    }
    EXPECT_EQ(userNames, GetParam().userNames);
    const QStringList critical = log.texts(QtCriticalMsg);
    // The whole list is compared, so a second critical message fails the case even if the expected
    // one is there.
    EXPECT_EQ(critical, GetParam().criticalLog.isEmpty() ? QStringList() : QStringList { GetParam().criticalLog });
    endTurn();
}

// The names that the fixture's users 1 to 5 have, and so the expected list after each refusal.
const QStringList kUserNames = { "user1", "user2", "user3", "user4", "user5" };

// The id and the name are checked separately: user 3 cannot be created again under the free name
// "three", nor user 6 under the taken "user2". A name is taken only if another user has it, so an
// update may keep "user3" for user 3 but not give it "user5".
INSTANTIATE_TEST_SUITE_P(Cases, UserWriteTest,
    ::testing::Values(WriteCase { "Create", [](UserEngine* e) { e->createUser(account(6, "six")); },
                          { "UserCreatedEngineEvent[]" }, kUserNames + QStringList { "six" }, {} },
        WriteCase { "CreateExistingId", [](UserEngine* e) { e->createUser(account(3, "three")); }, {}, kUserNames,
            "User already exists with userId=3" },
        // Refused before the database could refuse it half-way.
        WriteCase { "CreateIntoATakenName", [](UserEngine* e) { e->createUser(account(6, "user2")); }, {}, kUserNames,
            "User name already taken: userName=user2 belongs to userId=2" },
        WriteCase { "Rename", [](UserEngine* e) { e->updateUser(account(3, "three")); }, { "UserUpdatedEngineEvent[]" },
            { "user1", "user2", "three", "user4", "user5" }, {} },
        WriteCase { "KeepOwnName", [](UserEngine* e) { e->updateUser(account(3, "user3")); },
            { "UserUpdatedEngineEvent[]" }, kUserNames, {} },
        WriteCase { "RenameIntoATakenName", [](UserEngine* e) { e->updateUser(account(3, "user5")); }, {}, kUserNames,
            "User name already taken: userName=user5 belongs to userId=5" },
        WriteCase { "UpdateMissing", [](UserEngine* e) { e->updateUser(account(9, "nine")); }, {}, kUserNames,
            "User not found by userId=9." },
        WriteCase {
            "DeleteMissing", [](UserEngine* e) { e->deleteUser(9); }, {}, kUserNames, "User not found by userId=9." },
        // The picture event comes also without a picture.
        WriteCase { "DeleteWithoutAnything", [](UserEngine* e) { e->deleteUser(5); },
            { "UserPictureDeletedEngineEvent[m_userId=5]", "UserDeleted 5 attachments {} notify {5}" },
            { "user1", "user2", "user3", "user4" }, {},
            { "UserPictureDeletedEngineEvent[m_userId=5]", "UserDeleted 5 attachments {} notify {}" } }),
    [](const ::testing::TestParamInfo<WriteCase>& testCase) { return std::string(testCase.param.name); });

// The engine has to read the stored user before it overwrites it; read afterwards, both users in
// the event would be called "three".
TEST_F(UserEngineTest, AnUpdateCarriesTheStoredUserAsOldUser)
{
    users()->updateUser(account(3, "three"));
    const auto* event = m_events->at<UserUpdatedEngineEvent>(0);
    // Stops the test here if the first event is missing or of another type, as the lines below
    // dereference the pointer.
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->user().userName(), QStringLiteral("three"));
    EXPECT_EQ(event->oldUser().userName(), QStringLiteral("user3"));
}

// User 3 writes in public room 2 (with 1 and 4) and shares private room 6 with 4; user 1
// and user 2 (in no room) are administrators.
class UserDeletionTest : public UserEngineTest {
protected:
    void SetUp() override
    {
        UserEngineTest::SetUp();
        // Written through the dao, not the engine: the rows of users 1 and 2 are replaced to make
        // them administrators without a user update through the engine.
        m_storage->userDao()->insertOrReplaceUser(
            User(1, "user1", "hash", UserStatus::Active, true, UserProperties(), 1000, 1000));
        m_storage->userDao()->insertOrReplaceUser(
            User(2, "user2", "hash", UserStatus::Active, true, UserProperties(), 1000, 1000));
        // User 5 stays outside both rooms and is no administrator, so it must not turn up among
        // the users to notify.
        addRoom(2);
        addMembers(2, { 1, 3, 4 });
        addPrivateRoom(6, { 3, 4 });
        addMessage(10, 3, 2);
        // A reply by user 4 to message 10 of user 3. It has to outlive its parent, together with
        // its attachment 21.
        addMessage(11, 4, 2, 10);
        addMessage(12, 3, 2);
        // Written by user 4, yet it goes with user 3, because the private room 6 is deleted as a
        // whole.
        addMessage(13, 4, 6);
        addAttachment(20, 10);
        addAttachment(21, 11);
        addAttachment(22, 12);
        addAttachment(23, 13);
        // The tasks cover both ways an attachment goes: 20 and 22 belong to messages of user 3, 23
        // to the message in the private room. Attachment 21 stays and has no task.
        addUploadTask(20);
        addDownloadTask(22);
        addDownloadTask(23);
        m_storage->userPictureDao()->insertOrReplaceUserPicture(UserPicture(3, "png", UserPictureProperties(), 1, 1));
        // Two sessions of user 3 and one of user 4 show that a deletion takes each session of the
        // user and spares those of others.
        m_storage->userSessionSnapshotDao()->insertUserSessionSnapshot(sessionSnapshot("web-3", 3));
        m_storage->userSessionSnapshotDao()->insertUserSessionSnapshot(sessionSnapshot("mobile-3", 3));
        m_storage->userSessionSnapshotDao()->insertUserSessionSnapshot(sessionSnapshot("mobile-4", 4));
        endTurn();
    }

    // The order is part of the expectation: transfer tasks, private room 6 with its members,
    // membership in public room 2, picture, and the user last. Attachment 23 is reported with the
    // cleared history of room 6, so the user's event names just 20 and 22. That event goes to 1, 3
    // and 4, who share a room with the user, and to 2, who is in no room but is an administrator.
    const QStringList kDeletionOfUser3 = { "AttachmentUploadTaskDeleted 20", "AttachmentDownloadTaskDeleted 22",
        "AttachmentDownloadTaskDeleted 23", "ChatHistoryCleared 6 attachments {23} notify {} messages {13}",
        "UserToRoomRelationDeletedEngineEvent[m_userId=3, m_roomId=6, m_usersToNotify={3,4}]",
        "UserToRoomRelationDeletedEngineEvent[m_userId=4, m_roomId=6, m_usersToNotify={3,4}]",
        "RoomDeleted 6 attachments {} notify {3,4}",
        "UserToRoomRelationDeletedEngineEvent[m_userId=3, m_roomId=2, m_usersToNotify={1,3,4}]",
        "UserPictureDeletedEngineEvent[m_userId=3]", "UserDeleted 3 attachments {20,22} notify {1,2,3,4}" };

    void expectUser3Gone()
    {
        EXPECT_TRUE(users()->userByUserId(3).isNull());
        // Messages of others stay, replies under the deleted user's messages included.
        EXPECT_EQ(storedTextMessageIds(), QList<qint64> { 11 });
        // Attachments 20 and 22 went with the user's own messages and 23 with the private room.
        EXPECT_EQ(storedAttachmentIds({ 20, 21, 22, 23 }), QList<qint64> { 21 });
        EXPECT_TRUE(m_engine->roomEngine()->roomByRoomId(6).isNull());
        EXPECT_EQ(users()->userIdsByRoomId(2), (QList<qint64> { 1, 4 }));
        EXPECT_EQ(m_engine->userPictureEngine()->userPictureCount(), 0);
        const QList<UserSessionSnapshot> snapshots
            = m_storage->userSessionSnapshotDao()->selectAllUserSessionSnapshots();
        // An ASSERT, because first() must not be called on an empty list.
        ASSERT_EQ(snapshots.size(), 1);
        EXPECT_EQ(snapshots.first().userId(), 4);
    }
};

TEST_F(UserDeletionTest, DeletionRemovesEverythingOfTheUserAndAnnouncesItLast)
{
    users()->deleteUser(3);
    // Small as it is, the deletion goes on in a later slice when a loaded machine makes a step slow.
    ASSERT_TRUE(runUntil([this] { return users()->userByUserId(3).isNull(); }));
    EXPECT_EQ(digests(), kDeletionOfUser3);
    expectUser3Gone();
    endTurn();
}

// Each of the two updates is announced and each asks for a deferred deletion. The first deletion
// removes user 3; the second finds no such user and logs that, without a further event.
TEST_F(UserDeletionTest, DeletionInProgressDeletesTheUserLaterAndOnlyOnce)
{
    users()->updateUser(account(3, "user3", UserStatus::DeletionInProgress));
    users()->updateUser(account(3, "user3", UserStatus::DeletionInProgress));
    EXPECT_EQ(takeDigests(), (QStringList { "UserUpdatedEngineEvent[]", "UserUpdatedEngineEvent[]" }));
    endTurn();
    // The update has only marked the user. The deletion must not have begun by the end of the
    // turn.
    EXPECT_FALSE(users()->userByUserId(3).isNull());
    EXPECT_EQ(m_events->count(), 0);

    LogCapture log;
    // Waits for the message of the second deletion, not for the user to vanish: the user is gone
    // after the first, and the test would end before the second had shown that it does nothing
    // more.
    ASSERT_TRUE(runUntil([&log] { return log.contains(QStringLiteral("User not found by userId=3.")); }));
    EXPECT_EQ(digests(), kDeletionOfUser3);
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "User not found by userId=3." });
    expectUser3Gone();
    endTurn();
}

// The mark a stop left before the deferred deletion ran: the start resumes the deletion.
TEST_F(UserDeletionTest, AMarkLeftByAStopIsDeletedWhenResumed)
{
    // The dao sets the mark without an update through the engine, so no deferred deletion is
    // waiting and resumeDeletions() alone can start one.
    m_storage->userDao()->insertOrReplaceUser(account(3, "user3", UserStatus::DeletionInProgress));
    endTurn();
    users()->resumeDeletions();
    // resumeDeletions() returns with the user still there; the work is done later from the event
    // loop.
    EXPECT_FALSE(users()->userByUserId(3).isNull());
    ASSERT_TRUE(runUntil([this] { return users()->userByUserId(3).isNull(); }));
    EXPECT_EQ(digests(), kDeletionOfUser3);
    expectUser3Gone();
    endTurn();
}

TEST_F(UserDeletionTest, AnEngineDestroyedBeforeTheDelayDeletesNothing)
{
    users()->updateUser(account(3, "user3", UserStatus::DeletionInProgress));
    endTurn();
    // The recorder was made on the engine, so it is dropped before the engine.
    m_events.reset();
    m_engine.reset();
    // The event loop goes on without the engine, so a deferred deletion that outlived it would get
    // its chance to run here.
    runFor(1300);
    // A new storage on the same file shows what is really stored: the row must still be there for
    // a later start to resume from.
    StorageImpl storage(m_databasePath, nullptr);
    EXPECT_FALSE(storage.userDao()->selectUserByUserId(3).isNull());
}

// User 3 has more messages than a step takes (one of them answered by user 4), and so has the
// private room 6, written by user 4.
class LargeUserDeletionTest : public UserDeletionTest {
protected:
    // Own messages get the ids 100 to 699 and those of room 6 get 2000 to 2599, clear of 10 to 13
    // from the base fixture and of the reply 5000.
    static constexpr qint64 kFirstOwn = 100;
    static constexpr qint64 kFirstInPrivateRoom = 2000;
    // More than two steps of 256: with 10 and 12 user 3 has 602 messages, which take steps of 256,
    // 256 and 90.
    static constexpr int kCount = 600;

    void SetUp() override
    {
        UserDeletionTest::SetUp();
        for (qint64 id = kFirstOwn; id < kFirstOwn + kCount; ++id) {
            addMessage(id, 3, 2);
            // Messages 100, 200 and so on to 600 get the attachments 1000 to 6000, so the
            // attachments are spread over several steps.
            if (id % 100 == 0) {
                addAttachment(id * 10, id);
            }
        }
        // A reply to message 699, the last of user 3, so the chart of room 2 must also be right
        // when a parent disappears in the last step of the own messages.
        addMessage(5000, 4, 2, kFirstOwn + kCount - 1);
        for (qint64 id = kFirstInPrivateRoom; id < kFirstInPrivateRoom + kCount; ++id) {
            addMessage(id, 4, 6);
        }
        endTurn();
        sliceEachStep();
    }

    // With no time allowed, a slice ends after a single step, which makes the counts exact on a
    // machine of any speed. The setting belongs to the engine object and must be made again on a
    // new one.
    void sliceEachStep() { static_cast<engine_impl::UserEngineImpl*>(users())->setDeletionSliceMsec(0); }

    // Each slice queues the next: one pass over the posted events runs one slice.
    static void runOneSlice() { QCoreApplication::sendPostedEvents(); }

    qsizetype ownMessagesLeft() const { return m_storage->textMessageDao()->selectTextMessageIdsByUserId(3).size(); }
    // User 4 is the only writer in room 6, so its messages there are all the messages of the room.
    qsizetype privateRoomMessagesLeft() const
    {
        return m_storage->textMessageDao()->selectTextMessageIdsByUserIdAndRoomId(4, 6).size();
    }

    // What the engine holds of room 2 is what the table holds, at any step.
    void expectChartOfRoom2AsStored()
    {
        const DiscussionChart held = m_engine->textMessageEngine()->discussionChartByRoomId(2);
        // Read from the SQLite storage directly, past the storage cache if there is one, so that a
        // stale value in the cache cannot agree with itself.
        const DiscussionChart stored = m_sqliteStorage->textMessageDao()->selectDiscussionChartByRoomId(2);
        EXPECT_EQ(held.topLevelTextMessageIds(), stored.topLevelTextMessageIds());
        EXPECT_EQ(held.discussions(), stored.discussions());
    }

    // The stop of a server: the last slice's writes are committed, the rest never runs.
    void stopAndRestart()
    {
        // The storage opened below reads the same database file and must find the writes of the
        // last slice there.
        ASSERT_TRUE(m_sqliteStorage->statementCache()->transactionAutomator()->commit());
        m_events.reset();
        m_engine.reset();
        m_sqliteStorage = new StorageImpl(m_databasePath, nullptr);
        // The restarted engine runs over the same kind of storage as before, with or without the
        // cache.
        m_storage = engineTestsUseStorageCache() ? static_cast<Storage*>(createStorageCache(m_sqliteStorage, nullptr))
                                                 : m_sqliteStorage;
        m_engine = std::make_unique<engine_impl::EngineImpl>(m_storage, nullptr);
        m_events = std::make_unique<EngineEventRecorder>(m_engine.get());
        sliceEachStep();
    }

    void expectEverythingOfUser3Gone()
    {
        EXPECT_TRUE(users()->userByUserId(3).isNull());
        EXPECT_EQ(storedTextMessageIds(), (QList<qint64> { 11, 5000 }));
        // Of the six added attachments the first and the last are looked up, one from the first
        // step and one from the last step of the own messages.
        EXPECT_EQ(storedAttachmentIds({ 20, 21, 22, 23, 1000, 6000 }), QList<qint64> { 21 });
        EXPECT_TRUE(m_engine->roomEngine()->roomByRoomId(6).isNull());
        EXPECT_EQ(users()->userIdsByRoomId(2), (QList<qint64> { 1, 4 }));
        expectChartOfRoom2AsStored();
    }
};

TEST_F(LargeUserDeletionTest, DeletionGoesAStepAtATimeAndAnnouncesTheUserLast)
{
    LogCapture log;
    users()->deleteUser(3);
    // deleteUser() runs the first slice itself: 602 own messages less 256 leave 346.
    EXPECT_EQ(ownMessagesLeft(), kCount + 2 - 256);
    // A second request while the first is under way joins it.
    users()->deleteUser(3);
    QList<qsizetype> left;
    // The bound of 20 ends the loop if a deletion makes no progress; the comparison of the counts
    // then fails.
    for (int slice = 0; slice < 20 && !users()->userByUserId(3).isNull(); ++slice) {
        EXPECT_FALSE(digests().join(' ').contains(QStringLiteral("UserDeleted")));
        expectChartOfRoom2AsStored();
        // Taken before the slice runs, so the first entry shows what deleteUser() itself left: 346
        // + 601 = 947.
        left.append(ownMessagesLeft() + privateRoomMessagesLeft());
        runOneSlice();
    }
    // 602 own messages, then the 601 of the private room.
    EXPECT_EQ(left, (QList<qsizetype> { 947, 691, 601, 345, 89 }));
    const QStringList events = digests();
    ASSERT_FALSE(events.isEmpty());
    // The attachments of the own messages are gathered over the slices and told in this one event.
    EXPECT_EQ(events.last(),
        QStringLiteral("UserDeleted 3 attachments {20,22,1000,2000,3000,4000,5000,6000} notify {1,2,3,4}"));
    EXPECT_EQ(
        events.filter(QStringLiteral("RoomDeleted")), QStringList { "RoomDeleted 6 attachments {} notify {3,4}" });
    EXPECT_EQ(events.filter(QStringLiteral("UserDeleted")).size(), 1);
    // The second request joined the running deletion; had it run on its own after the first, it
    // would have logged that user 3 is not found.
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty());
    expectEverythingOfUser3Gone();
    endTurn();
}

// A point at which the deletion is cut off, and what the store and the resumed deletion must then
// show.
struct StopCase {
    const char* name;
    // Slices run before the stop.
    int slices;
    // Own messages of user 3 plus those of the private room.
    qsizetype messagesLeft;
    // The last event of the resumed deletion. It names the attachments removed after the restart,
    // as those removed before it are no longer in the store.
    QString event;
};

class UserDeletionStopTest : public LargeUserDeletionTest, public ::testing::WithParamInterface<StopCase> { };

TEST_P(UserDeletionStopTest, AStoppedDeletionLeavesAConsistentStoreThatTheNextStartFinishes)
{
    // The mark must be in the database, since it is what resumeDeletions() goes by after the
    // restart. It is set through the dao so that no deferred deletion runs beside the slices
    // counted here.
    m_storage->userDao()->insertOrReplaceUser(account(3, "user3", UserStatus::DeletionInProgress));
    users()->deleteUser(3);
    // Starts at 1 because deleteUser() has already run the first slice: for 5 slices the loop runs
    // 4 more.
    for (int slice = 1; slice < GetParam().slices; ++slice) {
        runOneSlice();
    }
    stopAndRestart();
    EXPECT_EQ(users()->userByUserId(3).status(), UserStatus::DeletionInProgress);
    EXPECT_EQ(ownMessagesLeft() + privateRoomMessagesLeft(), GetParam().messagesLeft);
    expectChartOfRoom2AsStored();

    users()->resumeDeletions();
    ASSERT_TRUE(runUntil([this] { return users()->userByUserId(3).isNull(); }, kGenerousWaitMs));
    ASSERT_FALSE(digests().isEmpty());
    EXPECT_EQ(digests().last(), GetParam().event);
    expectEverythingOfUser3Gone();
    endTurn();
}

// The first slice takes messages 10, 12 and 100 to 353, and with them the attachments 20, 22,
// 1000, 2000 and 3000, so 4000 to 6000 are left for the resumed run. After five slices no own
// message is left, hence the empty list.
INSTANTIATE_TEST_SUITE_P(UserDeletion, UserDeletionStopTest,
    ::testing::Values(
        StopCase { "AmongTheUsersMessages", 1, 947, "UserDeleted 3 attachments {4000,5000,6000} notify {1,2,3,4}" },
        StopCase { "InThePrivateRoom", 5, 89, "UserDeleted 3 attachments {} notify {1,2,3,4}" }),
    [](const ::testing::TestParamInfo<StopCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(UserEngineTest, QueriesOverAllUsers)
{
    users()->updateUser(account(2, "user2", UserStatus::Active, { "Ann@Example.org" }));
    users()->updateUser(account(4, "user4", UserStatus::Active, { "first@example.org", "second@example.org" }));
    // Addresses are compared without regard to case, and only the first address of a user counts:
    // the second one of user 4 finds nobody.
    EXPECT_EQ(users()->userByEmailAddress("ann@EXAMPLE.org").userId(), 2);
    EXPECT_TRUE(users()->userByEmailAddress("second@example.org").isNull());
    // An empty address matches the first user without one.
    EXPECT_EQ(users()->userByEmailAddress(QString()).userId(), 1);
    // The id given twice comes back once, the unknown 99 is left out, and the result is in
    // ascending order whatever the order asked for.
    EXPECT_EQ(users()->usersByUserIds({ 4, 3, 4, 99 }).userIds(), (QList<qint64> { 3, 4 }));
    EXPECT_EQ(users()->userByUserName("user4").userId(), 4);
    // Unlike addresses, user names are compared with their case.
    EXPECT_TRUE(users()->userByUserName("USER4").isNull());

    m_storage->userDao()->insertOrReplaceUser(
        User(5, "user5", "hash", UserStatus::Active, true, UserProperties(), 1, 1));
    addRoom(2);
    addMembers(2, { 3, 1 });
    EXPECT_EQ(users()->usersByRoomId(2).userIds(), (QList<qint64> { 1, 3 }));
    EXPECT_EQ(users()->userIdsByRoomId(2), (QList<qint64> { 1, 3 }));
    EXPECT_TRUE(users()->userIdsByRoomId(99).isEmpty());
    // User 1 shares room 2 with user 3, user 5 is an administrator, and user 3 itself is included.
    // Users 2 and 4 are neither, so they are missing.
    EXPECT_EQ(users()->relatedUserIds(3), (QList<qint64> { 1, 3, 5 }));
    EXPECT_GT(users()->nextUserId(), 0);
}

} // namespace
