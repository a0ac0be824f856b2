#include "UserEngine.h"

#include "EngineDataFixture.h"
#include "LogCapture.h"
#include "RoomEngine.h"
#include "UserPicture.h"
#include "UserPictureDao.h"
#include "UserPictureEngine.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotDao.h"
#include "UserSet.h"
#include "UserUpdatedEngineEvent.h"

#include <functional>

namespace {

User account(qint64 userId, const QString& userName, const UserStatus& status = UserStatus::Active,
    const QStringList& emailAddresses = {})
{
    const UserProperties properties(QString(), QString(), QString(), QString(), QString(), QDate(), QString(),
        QString(), QString(), {}, emailAddresses, {}, {}, GlobalPermissions(), false, false);
    return User(userId, userName, QStringLiteral("hash"), status, false, properties, 1000, 2000);
}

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
        endTurn();
    }

    UserEngine* users() const { return m_engine->userEngine(); }
};

struct WriteCase {
    const char* name;
    std::function<void(UserEngine*)> write;
    QStringList events;
    QStringList userNames;
    QString criticalLog;
    // Where the storage cache answers otherwise: a user without rooms has no roommates there,
    // where the table counts the user itself.
    QStringList eventsOverStorageCache = {};
};

class UserWriteTest : public UserEngineTest, public ::testing::WithParamInterface<WriteCase> { };

TEST_P(UserWriteTest, WritesAndAnnouncesOrRefuses)
{
    LogCapture log;
    GetParam().write(users());
    const bool cacheDiffers = engineTestsUseStorageCache() && !GetParam().eventsOverStorageCache.isEmpty();
    EXPECT_EQ(digests(), cacheDiffers ? GetParam().eventsOverStorageCache : GetParam().events);
    QStringList userNames;
    for (const User& user : users()->allUsers()) {
        userNames.append(user.userName());
    }
    EXPECT_EQ(userNames, GetParam().userNames);
    const QStringList critical = log.texts(QtCriticalMsg);
    EXPECT_EQ(critical, GetParam().criticalLog.isEmpty() ? QStringList() : QStringList { GetParam().criticalLog });
    endTurn();
}

const QStringList kUserNames = { "user1", "user2", "user3", "user4", "user5" };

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

TEST_F(UserEngineTest, AnUpdateCarriesTheStoredUserAsOldUser)
{
    users()->updateUser(account(3, "three"));
    const auto* event = m_events->at<UserUpdatedEngineEvent>(0);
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
        m_storage->userDao()->insertOrReplaceUser(
            User(1, "user1", "hash", UserStatus::Active, true, UserProperties(), 1000, 1000));
        m_storage->userDao()->insertOrReplaceUser(
            User(2, "user2", "hash", UserStatus::Active, true, UserProperties(), 1000, 1000));
        addRoom(2);
        addMembers(2, { 1, 3, 4 });
        addPrivateRoom(6, { 3, 4 });
        addMessage(10, 3, 2);
        addMessage(11, 4, 2, 10);
        addMessage(12, 3, 2);
        addMessage(13, 4, 6);
        addAttachment(20, 10);
        addAttachment(21, 11);
        addAttachment(22, 12);
        addAttachment(23, 13);
        addUploadTask(20);
        addDownloadTask(22);
        addDownloadTask(23);
        m_storage->userPictureDao()->insertOrReplaceUserPicture(UserPicture(3, "png", UserPictureProperties(), 1, 1));
        m_storage->userSessionSnapshotDao()->insertUserSessionSnapshot(sessionSnapshot("web-3", 3));
        m_storage->userSessionSnapshotDao()->insertUserSessionSnapshot(sessionSnapshot("mobile-3", 3));
        m_storage->userSessionSnapshotDao()->insertUserSessionSnapshot(sessionSnapshot("mobile-4", 4));
        endTurn();
    }

    const QStringList kDeletionOfUser3
        = { "AttachmentUploadTaskDeleted 20", "AttachmentDownloadTaskDeleted 22", "AttachmentDownloadTaskDeleted 23",
              "UserToRoomRelationDeletedEngineEvent[m_userId=3, m_roomId=6, m_usersToNotify={3,4}]",
              "UserToRoomRelationDeletedEngineEvent[m_userId=4, m_roomId=6, m_usersToNotify={3,4}]",
              "RoomDeleted 6 attachments {23} notify {3,4}",
              "UserToRoomRelationDeletedEngineEvent[m_userId=3, m_roomId=2, m_usersToNotify={1,3,4}]",
              "UserPictureDeletedEngineEvent[m_userId=3]", "UserDeleted 3 attachments {20,22} notify {1,2,3,4}" };

    void expectUser3Gone()
    {
        EXPECT_TRUE(users()->userByUserId(3).isNull());
        // Messages of others stay, replies under the deleted user's messages included.
        EXPECT_EQ(storedTextMessageIds(), QList<qint64> { 11 });
        EXPECT_EQ(storedAttachmentIds({ 20, 21, 22, 23 }), QList<qint64> { 21 });
        EXPECT_TRUE(m_engine->roomEngine()->roomByRoomId(6).isNull());
        EXPECT_EQ(users()->userIdsByRoomId(2), (QList<qint64> { 1, 4 }));
        EXPECT_EQ(m_engine->userPictureEngine()->userPictureCount(), 0);
        const QList<UserSessionSnapshot> snapshots
            = m_storage->userSessionSnapshotDao()->selectAllUserSessionSnapshots();
        ASSERT_EQ(snapshots.size(), 1);
        EXPECT_EQ(snapshots.first().userId(), 4);
    }
};

TEST_F(UserDeletionTest, DeletionRemovesEverythingOfTheUserAndAnnouncesItLast)
{
    users()->deleteUser(3);
    EXPECT_EQ(digests(), kDeletionOfUser3);
    expectUser3Gone();
    endTurn();
}

TEST_F(UserDeletionTest, DeletionInProgressDeletesTheUserLaterAndOnlyOnce)
{
    users()->updateUser(account(3, "user3", UserStatus::DeletionInProgress));
    users()->updateUser(account(3, "user3", UserStatus::DeletionInProgress));
    EXPECT_EQ(takeDigests(), (QStringList { "UserUpdatedEngineEvent[]", "UserUpdatedEngineEvent[]" }));
    endTurn();
    EXPECT_FALSE(users()->userByUserId(3).isNull());
    EXPECT_EQ(m_events->count(), 0);

    LogCapture log;
    ASSERT_TRUE(runUntil([&log] { return log.contains(QStringLiteral("User not found by userId=3.")); }));
    EXPECT_EQ(digests(), kDeletionOfUser3);
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "User not found by userId=3." });
    expectUser3Gone();
    endTurn();
}

// The mark a stop left before the deferred deletion ran: the start resumes the deletion.
TEST_F(UserDeletionTest, AMarkLeftByAStopIsDeletedWhenResumed)
{
    m_storage->userDao()->insertOrReplaceUser(account(3, "user3", UserStatus::DeletionInProgress));
    endTurn();
    users()->resumeDeletions();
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
    m_events.reset();
    m_engine.reset();
    runFor(1300);
    StorageImpl storage(m_databasePath, nullptr);
    EXPECT_FALSE(storage.userDao()->selectUserByUserId(3).isNull());
}

TEST_F(UserEngineTest, QueriesOverAllUsers)
{
    users()->updateUser(account(2, "user2", UserStatus::Active, { "Ann@Example.org" }));
    users()->updateUser(account(4, "user4", UserStatus::Active, { "first@example.org", "second@example.org" }));
    EXPECT_EQ(users()->userByEmailAddress("ann@EXAMPLE.org").userId(), 2);
    EXPECT_TRUE(users()->userByEmailAddress("second@example.org").isNull());
    // An empty address matches the first user without one.
    EXPECT_EQ(users()->userByEmailAddress(QString()).userId(), 1);
    EXPECT_EQ(users()->usersByUserIds({ 4, 3, 4, 99 }).userIds(), (QList<qint64> { 3, 4 }));
    EXPECT_EQ(users()->userByUserName("user4").userId(), 4);
    EXPECT_TRUE(users()->userByUserName("USER4").isNull());

    m_storage->userDao()->insertOrReplaceUser(
        User(5, "user5", "hash", UserStatus::Active, true, UserProperties(), 1, 1));
    addRoom(2);
    addMembers(2, { 3, 1 });
    EXPECT_EQ(users()->usersByRoomId(2).userIds(), (QList<qint64> { 1, 3 }));
    EXPECT_EQ(users()->userIdsByRoomId(2), (QList<qint64> { 1, 3 }));
    EXPECT_TRUE(users()->userIdsByRoomId(99).isEmpty());
    EXPECT_EQ(users()->relatedUserIds(3), (QList<qint64> { 1, 3, 5 }));
    EXPECT_GT(users()->nextUserId(), 0);
}

} // namespace
