/*
 * The tests drive two watchers through the engine's own setters and check which signals come out
 * and which do not. For the server property watcher a counter follows stored changes. For the room
 * name watcher the fixture stores users, rooms and members first, then gathers signals as text.
 * Names must be asked for before a change, because refreshes concern only names already cached,
 * and each test reads the collected signals after making its change.
 */
#include "EngineTestFixture.h"
#include "GlobalPermissions.h"
#include "LogCapture.h"
#include "PushNotificationOptions.h"
#include "RoomEngine.h"
#include "RoomsDisplayNamesWatcher.h"
#include "ServerPropertyEngine.h"
#include "ServerPropertyWatcher.h"
#include "ServerSslOptions.h"
#include "UserEngine.h"
#include "UserToRoomRelationEngine.h"

#include <utility>

namespace {

class ServerPropertyWatcherTest : public EngineTest { };

TEST_F(ServerPropertyWatcherTest, SignalsEachStoredChangeOfItsTypeOnly)
{
    ServerPropertyWatcher watcher(ServerPropertyType::ServerSslOptions, m_engine.get(), nullptr);
    int changed = 0;
    QObject::connect(&watcher, &ServerPropertyWatcher::serverPropertyChanged, [&changed] { ++changed; });
    ServerPropertyEngine* properties = m_engine->serverPropertyEngine();

    // The first storing has a null old property.
    properties->setServerSslOptions(ServerSslOptions(true, "certificate", "key", "password"));
    // Storing a first value counts as a change, though nothing was there to differ from.
    EXPECT_EQ(changed, 1);
    properties->setServerSslOptions(ServerSslOptions(true, "certificate", "key", "password"));
    // The same four values are stored again, so the count stays at 1: equal options raise no
    // signal.
    EXPECT_EQ(changed, 1);
    properties->setServerSslOptions(ServerSslOptions(false, "other", "key", "password"));
    EXPECT_EQ(changed, 2);
    properties->setPushNotificationOptions(PushNotificationOptions::defaultOptions());
    // Push notification options are another property type than the one given to the constructor,
    // so the count stays at 2.
    EXPECT_EQ(changed, 2);
}

// Two users built with the same id differ in their nickname alone, so updating user 9 from "Lynx"
// to "Bobcat" is purely a nickname change. The user name follows from the id, for example "user9".
User personNamed(qint64 userId, const QString& nickname)
{
    const UserProperties properties(QString(), QString(), QString(), QString(), nickname, QDate(), QString(), QString(),
        QString(), {}, {}, {}, {}, GlobalPermissions(), false, false);
    return User(userId, QStringLiteral("user%1").arg(userId), QStringLiteral("hash"), UserStatus::Active, false,
        properties, 1000, 1000);
}

// Users 4 ("Fox"), 9 ("Lynx") and 5 (user name only); public room 2 "news" with 4 and 9,
// public room 3 without a name with 9 and 4, private room 6 of 4 and 9, private room 7 of 4
// alone.
class RoomsDisplayNamesWatcherTest : public EngineTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the lines below work on its storage and engine.
        EngineTest::SetUp();
        m_storage->userDao()->insertOrReplaceUser(personNamed(4, "Fox"));
        m_storage->userDao()->insertOrReplaceUser(personNamed(9, "Lynx"));
        addUser(5);
        addRoom(2);
        m_storage->roomDao()->insertOrReplaceRoom(Room(2, RoomType::Public, "news", RoomProperties(), 1, 1));
        m_storage->roomDao()->insertOrReplaceRoom(Room(3, RoomType::Public, QString(), RoomProperties(), 1, 1));
        m_storage->roomDao()->insertOrReplaceRoom(Room(6, RoomType::Private, QString(), RoomProperties(), 1, 1));
        m_storage->roomDao()->insertOrReplaceRoom(Room(7, RoomType::Private, QString(), RoomProperties(), 1, 1));
        addMembers(2, { 4, 9 });
        // Members go in as 9, 4, yet the tests expect "Fox, Lynx", and "Fox, Bobcat" after the
        // renaming. The name therefore follows neither the order of insertion nor the alphabet,
        // but fits ascending user ids.
        addMembers(3, { 9, 4 });
        addMembers(6, { 4, 9 });
        addMembers(7, { 4 });
        m_watcher = RoomsDisplayNamesWatcher::instance(m_engine.get());
        QObject::connect(
            m_watcher, &RoomsDisplayNamesWatcher::roomDisplayNameChanged, [this](qint64 roomId, qint64 myUserId) {
                m_changes.append(QStringLiteral("%1:%2").arg(roomId).arg(myUserId));
            });
    }

    // "room:viewer" of each signal since the last call.
    QStringList changes() { return std::exchange(m_changes, QStringList()); }

    // Not owned by the fixture: the engine is the watcher's parent.
    RoomsDisplayNamesWatcher* m_watcher = nullptr;
    QStringList m_changes;
};

TEST_F(RoomsDisplayNamesWatcherTest, OneWatcherPerEngine)
{
    EXPECT_EQ(RoomsDisplayNamesWatcher::instance(m_engine.get()), m_watcher);
    EXPECT_EQ(m_watcher->parent(), m_engine.get());
    EXPECT_EQ(m_watcher->objectName(), QStringLiteral("RoomsDisplayNamesWatcher::instance"));
    engine_impl::EngineImpl other(
        new StorageImpl(test_support::makeScratchDir("other") + "/other.db", nullptr), nullptr);
    EXPECT_NE(RoomsDisplayNamesWatcher::instance(&other), m_watcher);
}

TEST_F(RoomsDisplayNamesWatcherTest, NamesFollowTheRoomTypeAndTheViewer)
{
    EXPECT_EQ(m_watcher->roomDisplayName(2, 4), QStringLiteral("news"));
    // User 5 is no member of room 2 and still gets its name, because a named public room reads the
    // same for everyone.
    EXPECT_EQ(m_watcher->roomDisplayName(2, 5), QStringLiteral("news"));
    EXPECT_EQ(m_watcher->roomDisplayName(3, 4), QStringLiteral("Fox, Lynx"));
    EXPECT_EQ(m_watcher->roomDisplayName(6, 4), QStringLiteral("Lynx"));
    EXPECT_EQ(m_watcher->roomDisplayName(6, 9), QStringLiteral("Fox"));
    // With nobody else in the private room there is no partner to name, so the room id serves as
    // text.
    EXPECT_EQ(m_watcher->roomDisplayName(7, 4), QStringLiteral("7"));
    LogCapture log;
    EXPECT_EQ(m_watcher->roomDisplayName(8, 4), QStringLiteral("8"));
    // The second request repeats the fallback without logging again, hence one critical line for
    // two calls.
    EXPECT_EQ(m_watcher->roomDisplayName(8, 4), QStringLiteral("8"));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Room not found by roomId=8." });
}

TEST_F(RoomsDisplayNamesWatcherTest, ANicknameChangeRefreshesAndSignalsTheChangedCachedNames)
{
    // These four calls matter only for filling the cache; their results are dropped on purpose.
    m_watcher->roomDisplayName(6, 4);
    m_watcher->roomDisplayName(6, 9);
    m_watcher->roomDisplayName(3, 4);
    m_watcher->roomDisplayName(2, 9);
    m_engine->userEngine()->updateUser(personNamed(9, "Bobcat"));
    // Four names are cached but two signals come: "6:9" shows the partner Fox and "2:9" the room's
    // own name, and neither contains user 9's nickname.
    EXPECT_EQ(changes(), (QStringList { "3:4", "6:4" }));
    EXPECT_EQ(m_watcher->roomDisplayName(6, 4), QStringLiteral("Bobcat"));
    EXPECT_EQ(m_watcher->roomDisplayName(6, 9), QStringLiteral("Fox"));
    EXPECT_EQ(m_watcher->roomDisplayName(3, 4), QStringLiteral("Fox, Bobcat"));
}

TEST_F(RoomsDisplayNamesWatcherTest, ARenamedRoomSignalsEveryCachedMemberInReverseOrder)
{
    m_watcher->roomDisplayName(2, 4);
    m_watcher->roomDisplayName(2, 9);
    m_watcher->roomDisplayName(2, 5);
    m_engine->roomEngine()->updateRoom(Room(2, RoomType::Public, "politics", RoomProperties(), 1, 2));
    // Viewer 5 has a cached name as well but gets no signal, since the refresh goes through the
    // room's members.
    EXPECT_EQ(changes(), (QStringList { "2:9", "2:4" }));
    EXPECT_EQ(m_watcher->roomDisplayName(2, 4), QStringLiteral("politics"));
    // Viewers who are not members are not refreshed.
    EXPECT_EQ(m_watcher->roomDisplayName(2, 5), QStringLiteral("news"));
}

TEST_F(RoomsDisplayNamesWatcherTest, MembershipChangesKeepCachedNamesAndDeletionForgetsThem)
{
    EXPECT_EQ(m_watcher->roomDisplayName(3, 9), QStringLiteral("Fox, Lynx"));
    m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
        UserToRoomRelation(5, 3, UserToRoomRelationProperties()));
    EXPECT_EQ(m_watcher->roomDisplayName(3, 9), QStringLiteral("Fox, Lynx"));
    m_engine->roomEngine()->deleteRoom(3);
    LogCapture log;
    // With the entry gone, the lookup reaches storage, fails and falls back to the id.
    EXPECT_EQ(m_watcher->roomDisplayName(3, 9), QStringLiteral("3"));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Room not found by roomId=3." });
    EXPECT_TRUE(changes().isEmpty());
}

// A viewer who may not see personal details is shown user names; a change of the basic global
// permissions refreshes and signals the names cached for everybody.
TEST_F(RoomsDisplayNamesWatcherTest, ViewersWithoutPersonalDetailsSeeUserNamesAndFollowAPermissionChange)
{
    bool mayFoxKnow = false;
    // The flag is captured by reference, so setting it later changes the answer for viewer 4
    // without installing a new function.
    m_watcher->setPersonalNamesVisibility(
        [&mayFoxKnow](qint64 viewerUserId) { return viewerUserId != 4 || mayFoxKnow; });
    EXPECT_EQ(m_watcher->roomDisplayName(6, 4), QStringLiteral("user9"));
    EXPECT_EQ(m_watcher->roomDisplayName(6, 9), QStringLiteral("Fox"));
    // The viewer's own name is no other's detail.
    EXPECT_EQ(m_watcher->roomDisplayName(3, 4), QStringLiteral("Fox, user9"));
    mayFoxKnow = true;
    // Flipping the flag notifies nobody; storing the permissions is what starts the refresh. "6:9"
    // is missing from the signals because viewer 9 saw "Fox" before and after.
    m_engine->serverPropertyEngine()->setBasicGlobalPermissions(GlobalPermissions::allGranted());
    EXPECT_EQ(changes(), (QStringList { "3:4", "6:4" }));
    EXPECT_EQ(m_watcher->roomDisplayName(6, 4), QStringLiteral("Lynx"));
    EXPECT_EQ(m_watcher->roomDisplayName(3, 4), QStringLiteral("Fox, Lynx"));
}

} // namespace
