// Session snapshots kept in the database and restored by the next server over the same
// storage folder, and the watchers that follow sessions and settings.
#include "ServerTestFixture.h"

#include "GlobalPermissions.h"
#include "LogCapture.h"
#include "PermissionState.h"
#include "RoomPermissions.h"
#include "TestPrinters.h"
#include "UdpConnection.h"
#include "UdpConnectionPool.h"
#include "UdpDatagramDispatcher.h"
#include "UdpDatagramProcessor.h"
#include "UdpDatagramProcessorImpl.h"
#include "UdpDatagramProcessorThread.h"
#include "UserSessionExpirer.h"
#include "UserSessionIdHash.h"
#include "UserSessionPreserver.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotDao.h"
#include "UserSessionSnapshotEngine.h"
#include "UsersIntercomPermissionsChangeWatcher.h"

#include <QDateTime>

namespace session_preservation_test {

using namespace server_test;

class SessionPreservationTest : public TwoUsersServerTest {
protected:
    void SetUp() override
    {
        // The short run lets the new server's restore turn pass before a test creates sessions or
        // stops the server.
        TwoUsersServerTest::SetUp();
        runFor(20);
    }

    // Stops the server and the engine and starts both again over the same folder; the
    // restore runs in the new server's first turn.
    void restart()
    {
        // The order matters: the server uses the engine, and closeEngine() commits what stopping
        // the server may have written. Tests copy session ids before calling this and look the
        // sessions up again in the new server's pool.
        stopServer();
        closeEngine();
        openEngine();
        startServer();
        runFor(20);
    }

    QList<UserSessionSnapshot> storedSnapshots()
    {
        // Reads straight from the database storage beneath the cache, after pending writes are
        // committed, so the result is what a later server would find.
        endTurn();
        return m_sqliteStorage->userSessionSnapshotDao()->selectAllUserSessionSnapshots();
    }

    QByteArrayList storedIds()
    {
        QByteArrayList ids;
        for (const UserSessionSnapshot& snapshot : storedSnapshots()) {
            ids.append(snapshot.userSessionId());
        }
        // Sorted so that comparisons do not depend on row order; a list of several expected ids
        // has to be sorted too.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Asks the current server each time, so it stays right after restart() has replaced the
    // server.
    UserSessionPool* pool() { return m_server->userSessionPool(); }
};

TEST_F(SessionPreservationTest, QualifyingSessionsSurviveARestartWithinTheirTimeOuts)
{
    // Three of the five sessions qualify for storing: iOS and Android with a device token, and web
    // without one. Android without a token does not, and neither does Windows, even with a token.
    UserSession* ios = createSession(1, ClientType::iOS, QStringLiteral("ios-device"));
    ios->setVoIpDeviceToken(QStringLiteral("ios-voip"));
    ios->setPushNotificationEncryptionKey("ios-key");
    UserSession* android = createSession(1, ClientType::Android, QStringLiteral("android-device"));
    UserSession* web = createSession(2, ClientType::Web);
    UserSession* androidWithoutToken = createSession(2, ClientType::Android);
    UserSession* windows = createSession(2, ClientType::Windows, QStringLiteral("device"));
    // Gives the iOS session a live connection, so that the check after the restart shows that the
    // session returns without one.
    connectClientOf(ios);
    // Ids are copied now because the session objects belong to the server that restart() takes
    // down.
    const QByteArray iosId = ios->userSessionId();
    const QByteArray androidId = android->userSessionId();
    const QByteArray webId = web->userSessionId();
    const QByteArray androidWithoutTokenId = androidWithoutToken->userSessionId();
    const QByteArray windowsId = windows->userSessionId();
    QByteArrayList expected { iosId, androidId, webId };
    std::sort(expected.begin(), expected.end());
    // Checked before the restart too: the snapshots are written while the sessions live, not just
    // at shutdown.
    EXPECT_EQ(storedIds(), expected);

    // Capturing starts before the restart, since the restore logs its line during it.
    LogCapture log;
    restart();
    EXPECT_TRUE(log.texts().contains(QStringLiteral("3 UserSession-s restored from UserSessionSnapshot-s.")));
    EXPECT_EQ(pool()->userSessionCount(), 3);
    EXPECT_EQ(pool()->findByUserSessionId(androidWithoutTokenId), nullptr);
    EXPECT_EQ(pool()->findByUserSessionId(windowsId), nullptr);

    const UserSession* restoredIos = pool()->findByUserSessionId(iosId);
    ASSERT_NE(restoredIos, nullptr);
    EXPECT_EQ(restoredIos->userId(), 1);
    EXPECT_EQ(restoredIos->clientType(), ClientType::iOS);
    EXPECT_EQ(restoredIos->clientDeviceToken(), QStringLiteral("ios-device"));
    EXPECT_EQ(restoredIos->voIpDeviceToken(), QStringLiteral("ios-voip"));
    EXPECT_EQ(restoredIos->pushNotificationEncryptionKey(), QByteArray("ios-key"));
    EXPECT_TRUE(m_server->tcpConnectionPool()->connectionsByUserSessionId(iosId).isEmpty());

    const UserSession* restoredAndroid = pool()->findByUserSessionId(androidId);
    ASSERT_NE(restoredAndroid, nullptr);
    // Only a device token was given to the Android session, yet its VoIP token reads the same
    // after the restore.
    EXPECT_EQ(restoredAndroid->voIpDeviceToken(), QStringLiteral("android-device"));
    ASSERT_NE(pool()->findByUserSessionId(webId), nullptr);
    EXPECT_EQ(pool()->findByUserSessionId(webId)->clientType(), ClientType::Web);
    // Restored sessions are stored again at once.
    EXPECT_EQ(storedIds(), expected);
}

// One saved session of each kind, several times over, for three users: what comes back after a
// restart, a slice at a time (the test configuration's time-outs: 1,800 s on the web, a day on
// mobile).
struct SavedKind {
    const char* name;
    ClientType clientType;
    QString clientDeviceToken;
    QString voIpDeviceToken;
    QByteArray pushNotificationEncryptionKey;
    bool isClientSignedByProductionCertificate;
    // How long before now it was last used.
    qint64 idleMs;
    // False for the expired kinds, which must be absent from both the pool and the stored rows in
    // the end.
    bool isRestored;
};

// The expired rows lie 60 s past their limits: 1,860,000 ms idle against 1,800 s on the web, and
// 86,460,000 ms against 86,400 s on mobile. Keep the two expired kinds last, because the test
// below counts back from the end of the saved list to reach restorable ones.
const SavedKind kSavedKinds[] = {
    { "web", ClientType::Web, QString(), QString(), QByteArray(), false, 60000, true },
    { "iOS with device token", ClientType::iOS, QStringLiteral("ios-device"), QStringLiteral("ios-voip"),
        QByteArray("ios-key"), true, 60000, true },
    { "Android with device token", ClientType::Android, QStringLiteral("android-device"),
        QStringLiteral("android-device"), QByteArray("android-key"), false, 60000, true },
    { "expired web", ClientType::Web, QString(), QString(), QByteArray(), false, 1800000 + 60000, false },
    { "expired iOS", ClientType::iOS, QStringLiteral("old-device"), QStringLiteral("old-voip"), QByteArray(), false,
        86400000 + 60000, false },
};

// Restored a slice (here: a session) at a time, the saved sessions are what they were; one that a
// lookup concerns before its turn (by id, by id hash, or among its user's) is restored at once,
// and none twice. Their rows stay stored throughout, the expired ones' go.
TEST_F(SessionPreservationTest, SavedSessionsComeBackAsTheyWereAlsoWhenLookedUpBeforeTheirTurn)
{
    // 40 rounds of the five kinds make 200 snapshots, of which 120 are restorable. That is enough
    // for the restore to be still under way when the lookups are made.
    constexpr int kEach = 40;
    addUser(3);
    // The snapshots are written straight through the engine with no server running, so no live
    // session or restore takes part yet.
    stopServer();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<std::pair<UserSessionSnapshot, const SavedKind*>> saved;
    QByteArrayList restorableIds;
    for (int i = 0; i < kEach; ++i) {
        for (const SavedKind& kind : kSavedKinds) {
            // The list size before the append gives the user: sizes 0, 1, 2, 3 give users 1, 2, 3,
            // 1. As five kinds and three users share no factor, each kind is spread over all the
            // users.
            const UserSessionSnapshot snapshot(generateUserSessionId(), 1 + saved.size() % 3,
                UserSessionSnapshotProperties(kind.clientType, kind.clientDeviceToken, kind.voIpDeviceToken,
                    kind.pushNotificationEncryptionKey, kind.isClientSignedByProductionCertificate),
                now - kind.idleMs);
            m_engine->userSessionSnapshotEngine()->saveUserSessionSnapshot(snapshot);
            // The kind is kept by address, which stays valid because the table is static.
            saved.append({ snapshot, &kind });
            if (kind.isRestored) {
                restorableIds.append(snapshot.userSessionId());
            }
        }
    }
    std::sort(restorableIds.begin(), restorableIds.end());
    // Not restart(): its run of the event loop would let the restore go ahead before the slice is
    // set below.
    closeEngine();
    openEngine();
    startServer();
    UserSessionPreserver* preserver = nullptr;
    // The preserver is found among the server's child objects by its type.
    for (QObject* child : m_server->children()) {
        if (auto* found = dynamic_cast<UserSessionPreserver*>(child)) {
            preserver = found;
        }
    }
    ASSERT_NE(preserver, nullptr);
    // Has to be set before the event loop runs again, otherwise the first slice would use the
    // normal length and could restore everything.
    preserver->setRestoreSliceMs(0);
    LogCapture log;
    // Stops as soon as something has been restored; the next check makes sure that the restore has
    // not already finished, or the lookups would prove nothing.
    ASSERT_TRUE(runUntil([&] { return preserver->restoredCount() > 0; }));
    ASSERT_TRUE(preserver->isRestoring());
    // Nothing is lost should the server end now.
    EXPECT_GE(m_sqliteStorage->userSessionSnapshotDao()->selectAllUserSessionSnapshots().size(), restorableIds.size());

    // Of 200 entries this is index 197, the Android kind of the last round. The two after it are
    // expired.
    const UserSessionSnapshot& last = saved.at(saved.size() - 3).first;
    ASSERT_TRUE(saved.at(saved.size() - 3).second->isRestored);
    EXPECT_NE(pool()->findByUserSessionId(last.userSessionId()), nullptr);
    // Index 196, the iOS kind of the last round, looked up by hash so that this path is tried on a
    // session other than the one above.
    const UserSessionSnapshot& beforeLast = saved.at(saved.size() - 4).first;
    ASSERT_TRUE(saved.at(saved.size() - 4).second->isRestored);
    EXPECT_NE(pool()->findByUserSessionIdHash(client_server_protocol::userSessionIdHash(beforeLast.userSessionId())),
        nullptr);
    // Entries of user 3 have an index that leaves 2 when divided by 3; 40 of them are restorable.
    // The lookup by user has to return them all at once, including the Android one already brought
    // back by id.
    qsizetype ofUser3 = 0;
    for (const auto& [snapshot, kind] : saved) {
        ofUser3 += snapshot.userId() == 3 && kind->isRestored ? 1 : 0;
    }
    EXPECT_EQ(pool()->userSessionsByUserId(3).size(), ofUser3);
    // The lookups restored what they concerned without finishing the whole restore.
    EXPECT_TRUE(preserver->isRestoring());

    // The rest comes back in small slices, so this wait gets a larger limit.
    ASSERT_TRUE(runUntil([&] { return !preserver->isRestoring(); }, 60000));
    for (const auto& [snapshot, kind] : saved) {
        SCOPED_TRACE(kind->name);
        const UserSession* session = pool()->findByUserSessionId(snapshot.userSessionId());
        // An expired session must not appear even when it is asked for by id.
        if (!kind->isRestored) {
            EXPECT_EQ(session, nullptr);
            continue;
        }
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->userId(), snapshot.userId());
        EXPECT_EQ(session->clientType(), kind->clientType);
        EXPECT_EQ(session->clientDeviceToken(), kind->clientDeviceToken);
        EXPECT_EQ(session->voIpDeviceToken(), kind->voIpDeviceToken);
        EXPECT_EQ(session->pushNotificationEncryptionKey(), kind->pushNotificationEncryptionKey);
        EXPECT_EQ(session->isClientSignedByProductionCertificate(), kind->isClientSignedByProductionCertificate);
        EXPECT_TRUE(m_server->tcpConnectionPool()->connectionsByUserSessionId(snapshot.userSessionId()).isEmpty());
    }
    // With each restorable id found above, an equal count means that there are no extra sessions
    // in the pool.
    EXPECT_EQ(pool()->userSessionCount(), restorableIds.size());
    EXPECT_EQ(storedIds(), restorableIds);
    // One line for the whole restore is expected, and its total of 120 includes the sessions that
    // lookups brought back early.
    QStringList told = log.texts();
    told.removeIf([](const QString& text) { return !text.contains(QStringLiteral("restored from")); });
    EXPECT_EQ(told,
        QStringList {
            QStringLiteral("%1 UserSession-s restored from UserSessionSnapshot-s.").arg(restorableIds.size()) });
    EXPECT_FALSE(log.contains(QStringLiteral("UserSession already exists")));
}

TEST_F(SessionPreservationTest, ExpiredAndDesktopSnapshotsAreDropped)
{
    stopServer();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray expiredId = generateUserSessionId();
    const QByteArray desktopId = generateUserSessionId();
    const QByteArray freshId = generateUserSessionId();
    // This engine object goes away with the engine in restart(), so the pointer is used only
    // before it.
    UserSessionSnapshotEngine* snapshots = m_engine->userSessionSnapshotEngine();
    const UserSessionSnapshotProperties web(ClientType::Web, QString(), QString(), QByteArray(), false);
    // The web limit is 1,800 s. This snapshot is 1,860 s old and expired, while the next, at 1,700
    // s, has 100 s to spare for the restart.
    snapshots->saveUserSessionSnapshot(UserSessionSnapshot(expiredId, 1, web, now - 1800000 - 60000));
    snapshots->saveUserSessionSnapshot(UserSessionSnapshot(freshId, 1, web, now - 1700000));
    // Stamped with the present moment, so it is dropped for its client type and not for its age.
    snapshots->saveUserSessionSnapshot(UserSessionSnapshot(desktopId, 1,
        UserSessionSnapshotProperties(ClientType::LinuxDesktop, QString(), QString(), QByteArray(), false), now));
    restart();
    EXPECT_EQ(pool()->userSessionCount(), 1);
    EXPECT_NE(pool()->findByUserSessionId(freshId), nullptr);
    // The dropped snapshots lose their rows as well; otherwise each later start would meet them
    // again.
    EXPECT_EQ(storedIds(), QByteArrayList { freshId });
}

TEST_F(SessionPreservationTest, ADesktopSnapshotIsRefusedWithACriticalLine)
{
    stopServer();
    // The client type here is Unknown, for which no time-out is defined. A fresh stamp does not
    // help: the snapshot is logged as critical and treated as expired.
    m_engine->userSessionSnapshotEngine()->saveUserSessionSnapshot(UserSessionSnapshot(generateUserSessionId(), 1,
        UserSessionSnapshotProperties(ClientType::Unknown, QString(), QString(), QByteArray(), false),
        QDateTime::currentMSecsSinceEpoch()));
    LogCapture log;
    restart();
    EXPECT_TRUE(log.texts(QtCriticalMsg)
                    .contains(QStringLiteral("Timeout is not defined, consider the UserSessionSnapshot expired")));
    EXPECT_EQ(pool()->userSessionCount(), 0);
}

TEST_F(SessionPreservationTest, WithNothingStoredTheRestoreLogsNothing)
{
    LogCapture log;
    restart();
    // A restore of zero sessions must not write its count line.
    EXPECT_FALSE(log.contains(QStringLiteral("restored from UserSessionSnapshot")));
}

TEST_F(SessionPreservationTest, AnEndingSessionLosesItsSnapshotAtOnce)
{
    UserSession* web = createSession(1, ClientType::Web);
    UserSession* kept = createSession(2, ClientType::Web);
    EXPECT_EQ(storedSnapshots().size(), 2);
    // Deleting the session object is how a session ends here. Its row goes and the other session's
    // row stays.
    delete web;
    EXPECT_EQ(storedIds(), QByteArrayList { kept->userSessionId() });
}

TEST_F(SessionPreservationTest, AnEndingDesktopSessionWritesNothing)
{
    UserSession* desktop = createSession(1, ClientType::Windows);
    // Commits whatever creating the session left pending, so that a transaction seen after the
    // delete could only come from the delete. The check then follows without running the event
    // loop, which might commit and hide it.
    endTurn();
    delete desktop;
    EXPECT_FALSE(m_sqliteStorage->statementCache()->transactionAutomator()->isTransactionPending());
}

TEST_F(SessionPreservationTest, TokensSetLaterAreStoredAndThePeriodicSaveRefreshesActivity)
{
    // Without a device token the iOS session is not stored, and setting a VoIP token alone does
    // not change that.
    UserSession* ios = createSession(1, ClientType::iOS);
    EXPECT_TRUE(storedSnapshots().isEmpty());
    ios->setVoIpDeviceToken(QStringLiteral("voip"));
    EXPECT_TRUE(storedSnapshots().isEmpty());

    UserSession* web = createSession(2, ClientType::Web);
    const qint64 created = storedSnapshots().first().lastAccessedByClientUtcMillis();
    // Lets some real time pass, so that touch() gets a later millisecond than the creation stamp.
    runFor(5);
    web->userSessionExpirer()->touch();
    ASSERT_GT(web->userSessionExpirer()->lastActivityUtcMillis(), created);
    // Moves the test's clock by 60,000 ms to make the periodic save due. The tick has to be
    // awaited before the rows are read, or they would still hold the creation stamp.
    tcp_test::FrozenGreenClock::advance(60000);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    const QList<UserSessionSnapshot> stored = storedSnapshots();
    // Still one row: the periodic save does not store the iOS session either.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().lastAccessedByClientUtcMillis(), web->userSessionExpirer()->lastActivityUtcMillis());
}

// Room permissions all in one state, with one flag denied.
RoomPermissions roomPermissionsDenying(int deniedIndex, const PermissionState& others = PermissionState::Granted)
{
    // The index is the position of a constructor argument, from 0 to 23. For example, index 14
    // denies the fifteenth flag and leaves the other 23 as given. A change in the constructor's
    // order changes what the indexes used below mean.
    QList<PermissionState> s(24, others);
    s[deniedIndex] = PermissionState::Denied;
    return RoomPermissions(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13],
        s[14], s[15], s[16], s[17], s[18], s[19], s[20], s[21], s[22], s[23]);
}

class SessionWatchersTest : public SessionPreservationTest {
protected:
    // A second intercom watcher whose rule empties every summary and counts its calls.
    void watchIntercom()
    {
        // The rule keeps the user id and empties the four room lists, so a filtered session is
        // easy to tell from an untouched one.
        new UsersIntercomPermissionsChangeWatcher(m_server.get(), [this](Engine*, const UserIntercomSummary& summary) {
            ++filtered;
            return UserIntercomSummary(summary.userId(), {}, {}, {}, {});
        });
    }

    // Goes up by one for each session filtered, so two affected sessions add 2.
    int filtered = 0;
};

TEST_F(SessionWatchersTest, IntercomRoomsAreFilteredAgainOnlyWhenIntercomFlagsChange)
{
    UserSession* first = createSession(1);
    UserSession* second = createSession(2);
    first->setUserIntercomSummary(UserIntercomSummary(1, { 5 }, { 5 }, {}, {}));
    watchIntercom();
    // Index 18 is not an intercom flag, so changing it must not call the rule. Index 14 is one,
    // and a change to the basic permissions concerns both users, hence one call for each of the
    // two sessions.
    m_engine->serverPropertyEngine()->setBasicPublicRoomPermissions(roomPermissionsDenying(18));
    EXPECT_EQ(filtered, 0);
    m_engine->serverPropertyEngine()->setBasicPublicRoomPermissions(roomPermissionsDenying(14));
    EXPECT_EQ(filtered, 2);
    EXPECT_EQ(first->userIntercomSummary(), UserIntercomSummary(1, {}, {}, {}, {}));
    Q_UNUSED(second);
}

TEST_F(SessionWatchersTest, ARelationChangeFiltersOnlyThatUsersSessions)
{
    // User 1 has two sessions and user 2 has one, so each change to user 1's relation adds 2 and a
    // count of 3 would mean that user 2 was filtered as well.
    createSession(1);
    createSession(1);
    createSession(2);
    // Comes before the counting watcher, so that creating the room and user 2's relation is not
    // counted.
    addRoom(10, { 2 });
    watchIntercom();
    m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
        UserToRoomRelation(1, 10, UserToRoomRelationProperties()));
    EXPECT_EQ(filtered, 2);
    m_engine->userToRoomRelationEngine()->updateUserToRoomRelation(
        UserToRoomRelation(1, 10, UserToRoomRelationProperties(true, false, false, false, RoomPermissions())));
    EXPECT_EQ(filtered, 4);
    // Leaving a room is a change like any other.
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(1, 10);
    EXPECT_EQ(filtered, 6);
}

TEST_F(SessionWatchersTest, TheUdpSideLearnsTheMembersOfANewRoom)
{
    UserSession* speaker = createSession(1);
    UserSession* listener = createSession(2);
    // The second argument lists rooms listened to and the third rooms talked in. Both summaries
    // name room 10 before it exists, so the recipients can be right only if the later creation of
    // the room reaches the UDP side.
    speaker->setUserIntercomSummary(UserIntercomSummary(1, {}, { 10 }, {}, {}));
    listener->setUserIntercomSummary(UserIntercomSummary(2, { 10 }, {}, {}, {}));
    addRoom(10, { 1, 2 });
    QByteArrayList recipients;
    // The lambda runs on the processor's own thread, where this state lives, and the call waits
    // for it. That is why it may fill local variables by reference.
    m_server->udpDatagramProcessor()->processorThread()->runBlocking(
        [&](udp_datagram_processor_impl::UdpDatagramProcessorImpl* impl) {
            const auto* sender = impl->pool()->findByUserSessionId(speaker->userSessionId());
            for (const auto* recipient : impl->dispatcher()->recipients(sender)) {
                recipients.append(recipient->userSessionId());
            }
        });
    EXPECT_EQ(recipients, QByteArrayList { listener->userSessionId() });
}

TEST_F(SessionWatchersTest, IntercomRoomsAreCutToWhatPermissionsStillAllowAlsoOnTheUdpSide)
{
    // Positions in the list of flags that roomPermissionsDenying() builds.
    constexpr int kCanIntercomListen = 13;
    constexpr int kCanIntercomTalk = 14;
    addRoom(10, { 1, 2 });
    addRoom(11, { 1, 2 });
    UserSession* first = createSession(1);
    UserSession* second = createSession(2);
    first->setUserIntercomSummary(UserIntercomSummary(1, { 10, 11 }, { 10, 11 }, { 10 }, { 10 }));
    second->setUserIntercomSummary(UserIntercomSummary(2, { 10 }, { 10 }, { 10 }, { 10 }));

    m_engine->serverPropertyEngine()->setBasicPublicRoomPermissions(roomPermissionsDenying(kCanIntercomTalk));
    // Only the talking list is emptied. Listening, and the last two lists, stay as they were set.
    EXPECT_EQ(first->userIntercomSummary(), UserIntercomSummary(1, { 10, 11 }, {}, { 10 }, { 10 }));
    EXPECT_EQ(second->userIntercomSummary(), UserIntercomSummary(2, { 10 }, {}, { 10 }, { 10 }));

    // A personal denial in one room cuts only that user's sessions, only in that room.
    m_engine->userToRoomRelationEngine()->updateUserToRoomRelation(UserToRoomRelation(1, 11,
        UserToRoomRelationProperties(
            false, false, false, false, roomPermissionsDenying(kCanIntercomListen, PermissionState::Inherited))));
    // The relation denies listening in room 11 and inherits the rest, so user 1's listening list
    // goes from 10 and 11 to 10. The talking list is still empty from the earlier change.
    EXPECT_EQ(first->userIntercomSummary(), UserIntercomSummary(1, { 10 }, {}, { 10 }, { 10 }));
    EXPECT_EQ(second->userIntercomSummary(), UserIntercomSummary(2, { 10 }, {}, { 10 }, { 10 }));

    UserIntercomSummary onUdpSide;
    m_server->udpDatagramProcessor()->processorThread()->runBlocking(
        [&](udp_datagram_processor_impl::UdpDatagramProcessorImpl* impl) {
            // Read on the processor's thread, this is that side's own session entry, which has to
            // match the main one after both cuts.
            onUdpSide = impl->pool()->findByUserSessionId(first->userSessionId())->userIntercomSummary();
        });
    EXPECT_EQ(onUdpSide, first->userIntercomSummary());
}

// A change that takes room 10, or a right there, from members of rooms 10 and 11, and the rooms
// each member's session keeps at once.
struct RoomLossCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture and get the engine as
    // an argument.
    void (*change)(Engine* engine);
    // The summaries expected after the change, for the sessions of users 1 and 2.
    UserIntercomSummary first;
    UserIntercomSummary second;
};

// GoogleTest finds this by name and prints the case name in failures instead of the bytes of the
// struct.
void PrintTo(const RoomLossCase& test, std::ostream* os)
{
    *os << test.name;
}

constexpr int kCanIntercomTalk = 14;

// Both sessions start with rooms 10 and 11 in all four lists. Removing user 1 takes room 10 from
// user 1's lists alone, and deleting the room takes it from both users' lists. Denying talk in the
// room takes it from both talking lists and nowhere else.
const RoomLossCase kRoomLossCases[] = {
    { "RemovedFromTheRoom", [](Engine* engine) { engine->userToRoomRelationEngine()->deleteUserToRoomRelation(1, 10); },
        UserIntercomSummary(1, { 11 }, { 11 }, { 11 }, { 11 }),
        UserIntercomSummary(2, { 10, 11 }, { 10, 11 }, { 10, 11 }, { 10, 11 }) },
    { "RoomDeleted", [](Engine* engine) { engine->roomEngine()->deleteRoom(10); },
        UserIntercomSummary(1, { 11 }, { 11 }, { 11 }, { 11 }),
        UserIntercomSummary(2, { 11 }, { 11 }, { 11 }, { 11 }) },
    { "RoomDeniesTalking",
        [](Engine* engine) {
            // The room is read, copied with changed properties and written back, so its other data
            // stays as it was. Inherited for the other flags keeps them from overriding the wider
            // settings.
            const Room room = engine->roomEngine()->roomByRoomId(10);
            engine->roomEngine()->updateRoom(room.withProperties(room.properties().withSpecificRoomPermissions(
                roomPermissionsDenying(kCanIntercomTalk, PermissionState::Inherited))));
        },
        UserIntercomSummary(1, { 10, 11 }, { 11 }, { 10, 11 }, { 10, 11 }),
        UserIntercomSummary(2, { 10, 11 }, { 11 }, { 10, 11 }, { 10, 11 }) },
};

class RoomLossTest : public SessionWatchersTest, public testing::WithParamInterface<RoomLossCase> { };

TEST_P(RoomLossTest, TheRoomsOfLiveSessionsAreCutAtOnceAlsoOnTheUdpSide)
{
    addRoom(10, { 1, 2 });
    addRoom(11, { 1, 2 });
    UserSession* first = createSession(1);
    UserSession* second = createSession(2);
    first->setUserIntercomSummary(UserIntercomSummary(1, { 10, 11 }, { 10, 11 }, { 10, 11 }, { 10, 11 }));
    second->setUserIntercomSummary(UserIntercomSummary(2, { 10, 11 }, { 10, 11 }, { 10, 11 }, { 10, 11 }));
    // Starts after the summaries are set, so the line looked for below comes from the change
    // itself.
    LogCapture log;
    GetParam().change(m_engine.get());
    // No event loop runs between the change and this check, so the cut has to be complete when the
    // engine call returns.
    EXPECT_EQ(first->userIntercomSummary(), GetParam().first);
    EXPECT_EQ(second->userIntercomSummary(), GetParam().second);
    EXPECT_TRUE(log.contains(QStringLiteral("Intercom rooms of")));

    QList<UserIntercomSummary> onUdpSide;
    m_server->udpDatagramProcessor()->processorThread()->runBlocking(
        [&](udp_datagram_processor_impl::UdpDatagramProcessorImpl* impl) {
            // The sessions are visited in the order of the expected list below, which is compared
            // by position.
            for (const UserSession* session : { first, second }) {
                onUdpSide.append(impl->pool()->findByUserSessionId(session->userSessionId())->userIntercomSummary());
            }
        });
    EXPECT_EQ(onUdpSide, QList<UserIntercomSummary>({ GetParam().first, GetParam().second }));
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, RoomLossTest, testing::ValuesIn(kRoomLossCases),
    [](const testing::TestParamInfo<RoomLossCase>& param) { return std::string(param.param.name); });

User userForcedToChangePassword(qint64 userId, bool isForced)
{
    // The last but one argument is the forced-change mark; the other properties are left empty or
    // at their defaults.
    const UserProperties properties(QString(), QString(), QString(), QString(), QString(), QDate(), QString(),
        QString(), QString(), {}, {}, {}, {}, GlobalPermissions(), isForced, false);
    return User(userId, QStringLiteral("forced%1").arg(userId), QStringLiteral("hash"), UserStatus::Active, false,
        properties, 1000, 1000);
}

GlobalPermissions changePassword(const PermissionState& state)
{
    const PermissionState g = PermissionState::Granted;
    // The fourth of the seven flags takes the given state and the others are granted, so a test
    // changes just this one.
    return GlobalPermissions(g, g, g, state, g, g, g);
}

TEST_F(SessionWatchersTest, DenyingPasswordChangesClearsEveryForcedChangeMark)
{
    m_engine->userEngine()->createUser(userForcedToChangePassword(5, true));
    m_engine->userEngine()->createUser(userForcedToChangePassword(6, true));
    m_engine->userEngine()->createUser(userForcedToChangePassword(7, false));
    m_engine->serverPropertyEngine()->setBasicGlobalPermissions(changePassword(PermissionState::Denied));
    for (const qint64 userId : { 5, 6, 7 }) {
        const User user = m_engine->userEngine()->userByUserId(userId);
        EXPECT_FALSE(user.properties().isUserForcedToChangeItsPassword()) << userId;
    }
    // The two stamps tell a rewrite from no write: user 5, whose mark was cleared, gets a stamp
    // later than the initial 1000, while user 7 had no mark and keeps 1000.
    EXPECT_GT(m_engine->userEngine()->userByUserId(5).lastModifiedUtcMillis(), 1000);
    EXPECT_EQ(m_engine->userEngine()->userByUserId(7).lastModifiedUtcMillis(), 1000);

    // A mark set while password changes are denied is kept, and granting them again does not clear
    // it: the clearing belongs to the change to denied.
    m_engine->userEngine()->updateUser(userForcedToChangePassword(5, true));
    m_engine->serverPropertyEngine()->setBasicGlobalPermissions(changePassword(PermissionState::Granted));
    EXPECT_TRUE(m_engine->userEngine()->userByUserId(5).properties().isUserForcedToChangeItsPassword());
}

} // namespace session_preservation_test
