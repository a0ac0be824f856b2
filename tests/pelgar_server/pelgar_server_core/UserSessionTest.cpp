// Sessions and their pool on a real server object, with real loopback connections.
#include "ServerTestFixture.h"

#include "LogCapture.h"
#include "NetworkMessageType.h"
#include "TcpConnectionPool.h"
#include "TcpSocketWorker.h"
#include "TestPrinters.h"
#include "UdpCryptKeyChangedEvent.h"
#include "UserSessionExpirer.h"
#include "UserSessionIdHash.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotEngine.h"
#include "storage_impl/DaoContext.h"

#include <QPointer>
#include <QSignalSpy>

namespace user_session_test {

using namespace server_test;
using client_server_protocol::NetworkMessageType;
using client_server_protocol::UdpCryptKeyChangedEvent;

// Base of all three fixtures here, so a change to its helpers reaches the session, pool and bound
// tests alike.
class UserSessionTest : public TwoUsersServerTest {
protected:
    // Asks the server again on each call and keeps no pointer of its own, so a test must not use
    // it once stopServer() has run.
    UserSessionPool* pool() { return m_server->userSessionPool(); }

    // The UDP keys a client has been sent so far.
    static QList<QByteArray> udpKeysReceived(const tcp_test::TestClient& client)
    {
        // Keys are kept in order of arrival and repeats are not dropped, so comparing the result
        // with a one-element list also proves that the key came exactly once. Payloads that do not
        // decode are skipped, and the cast below relies on the type check before it.
        QList<QByteArray> keys;
        for (const QByteArray& payload : client.payloads) {
            const auto message = tcp_test::TestClient::decode(payload);
            if (message != nullptr && message->type() == NetworkMessageType::UdpCryptKeyChangedEvent) {
                keys.append(static_cast<const UdpCryptKeyChangedEvent&>(*message).udpCryptKey());
            }
        }
        return keys;
    }

    // Lets deferred deletions run, also those asked for outside an event loop.
    static void settle()
    {
        // A null receiver takes in the pending deletions of all objects of this thread. Naming the
        // event type matters, because a plain run of the loop may leave them waiting. The short
        // run afterwards gives work posted by those destructors its turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runFor(20);
    }
};

TEST_F(UserSessionTest, IdentityComesFromTheSecureGeneratorAndItsHash)
{
    // Both sessions belong to the same user, so differing ids cannot come from the user id.
    UserSession* first = createSession(1);
    UserSession* second = createSession(1);
    EXPECT_EQ(first->userSessionId().size(), 32);
    EXPECT_NE(first->userSessionId(), second->userSessionId());
    // The expected hash is computed afresh from the id with the shared protocol function, which
    // ties the stored hash to what a client would work out for itself.
    EXPECT_EQ(first->userSessionIdHash(), client_server_protocol::userSessionIdHash(first->userSessionId()));
    EXPECT_EQ(first->userSessionIdHash().size(), 16);
    EXPECT_FALSE(first->isIdle());
    EXPECT_TRUE(first->userSessionSettings().isNull());
    // The first summary is not null: it already names user 1 and has four empty lists. Losing the
    // last connection brings a mobile session back to this same value.
    EXPECT_EQ(first->userIntercomSummary(), UserIntercomSummary(1, {}, {}, {}, {}));
}

TEST_F(UserSessionTest, UdpKeyIsMadeAtTheNextTurnAndRenewedHourly)
{
    // The spy is in place before the session exists, so the signal for the first key cannot be
    // missed.
    QSignalSpy keyChanges(pool(), &UserSessionPool::userSessionUdpCryptKeyChanged);
    UserSession* session = createSession(1);
    // Right after creation there is no key yet. Code that runs in the same turn must cope with an
    // empty one and wait for the signal.
    EXPECT_TRUE(session->udpCryptKey().isEmpty());
    ASSERT_TRUE(runUntil([&] { return keyChanges.count() == 1; }));
    const QByteArray firstKey = session->udpCryptKey();
    EXPECT_EQ(firstKey.size(), UserSession::kUdpCryptKeySize);

    // The two advances add up to exactly the renewal period. At 100 ms short of it the count must
    // still be 1, and on reaching it the count must be 2, so a key is renewed when its age equals
    // the period, not only when it exceeds it.
    tcp_test::FrozenGreenClock::advance(UserSession::kUdpCryptKeyRenewalPeriodMs - 100);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    EXPECT_EQ(keyChanges.count(), 1);
    tcp_test::FrozenGreenClock::advance(100);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    EXPECT_EQ(keyChanges.count(), 2);
    EXPECT_EQ(session->udpCryptKey().size(), UserSession::kUdpCryptKeySize);
    EXPECT_NE(session->udpCryptKey(), firstKey);
}

TEST_F(UserSessionTest, NewUdpKeyReachesOnlyTheConnectionBoundLast)
{
    UserSession* session = createSession(1);
    // The order of these two calls is what the test is about: the second one binds last and so
    // becomes the receiver of the new key.
    Client& first = connectClientOf(session);
    Client& last = connectClientOf(session);
    // The clock moves for the connections' ping timers too: in steps shorter than their
    // time-out, each followed by a frame from both clients, so that no connection goes silent.
    QSignalSpy received(m_server->tcpConnectionPool(), &TcpConnectionPool::networkMessage);
    constexpr qint64 kStepMs = tcp_connection_impl::TcpSocketWorker::kPingTimeoutMsec - 1500;
    // The loop stops at the first total that reaches the period, so the clock overshoots by less
    // than one step. That is enough for one renewal and too little for a second.
    for (qint64 passed = 0; passed < UserSession::kUdpCryptKeyRenewalPeriodMs; passed += kStepMs) {
        tcp_test::FrozenGreenClock::advance(kStepMs);
        first.client->sendMessage(tcp_test::ping(1));
        last.client->sendMessage(tcp_test::ping(2));
        // Two more frames, one from each client, must have reached the server before the clock
        // moves again. Otherwise a connection could look silent for two steps, which is longer
        // than the time-out.
        const qsizetype expected = received.count() + 2;
        ASSERT_TRUE(runUntil([&] { return received.count() >= expected; }));
    }
    ASSERT_TRUE(last.client->waitForPayloads(1));
    // The extra wait gives a key sent by mistake time to arrive. Without it the check that the
    // first client got nothing could pass too early.
    runFor(100);
    EXPECT_EQ(udpKeysReceived(*last.client), QList<QByteArray> { session->udpCryptKey() });
    EXPECT_TRUE(udpKeysReceived(*first.client).isEmpty());
}

TEST_F(UserSessionTest, SettersSignalOnlyRealChanges)
{
    UserSession* session = createSession(1, ClientType::iOS, QStringLiteral("device"));
    QSignalSpy idle(pool(), &UserSessionPool::userSessionIdleStateChanged);
    QSignalSpy settings(pool(), &UserSessionPool::userSessionClientSettingsChanged);
    QSignalSpy summary(pool(), &UserSessionPool::userSessionUserIntercomSummaryChanged);
    QSignalSpy voIp(pool(), &UserSessionPool::userSessionVoIpDeviceTokenChanged);
    QSignalSpy key(pool(), &UserSessionPool::userSessionPushNotificationEncryptionKeyChanged);
    // The first round changes each value and the second sets the same values again. A count of 1
    // therefore proves both that a change is signalled and that a repeat is silent.
    for (int i = 0; i < 2; ++i) {
        session->setIdle(true);
        session->setUserSessionSettings(UserSessionSettings(true, false, false));
        session->setUserIntercomSummary(UserIntercomSummary(1, { 5 }, { 5 }, {}, {}));
        session->setVoIpDeviceToken(QStringLiteral("voip"));
        session->setPushNotificationEncryptionKey("key");
    }
    for (QSignalSpy* spy : { &idle, &settings, &summary, &voIp, &key }) {
        // A fatal check, because first() on an empty spy in the next line would be invalid.
        ASSERT_EQ(spy->count(), 1);
        EXPECT_EQ(spy->first().first().value<UserSession*>(), session);
    }
}

TEST_F(UserSessionTest, PushTokenIsTheDeviceTokenOnlyForAndroid)
{
    // Both sessions get the same pair of tokens, \"device\" and \"voip\", so only the client type
    // can explain why Android answers with the first and iOS with the second.
    UserSession* android = pool()->createUserSession(
        1, generateUserSessionId(), ClientType::Android, QStringLiteral("device"), QString(), QByteArray(), false);
    android->setVoIpDeviceToken(QStringLiteral("voip"));
    UserSession* ios = pool()->createUserSession(
        1, generateUserSessionId(), ClientType::iOS, QStringLiteral("device"), QString(), QByteArray(), false);
    ios->setVoIpDeviceToken(QStringLiteral("voip"));
    EXPECT_EQ(android->pushToken(), QStringLiteral("device"));
    EXPECT_EQ(ios->pushToken(), QStringLiteral("voip"));
}

TEST_F(UserSessionTest, LosingTheLastConnectionEndsAllButMobileSessionsWithADeviceToken)
{
    struct Case {
        ClientType clientType;
        QString deviceToken;
        bool survives;
    };
    // Survival needs both a mobile client type and a device token. The third case lacks only the
    // token and the fourth only the mobile type, so each condition is tested by itself.
    const QList<Case> cases {
        { ClientType::iOS, QStringLiteral("device"), true },
        { ClientType::Android, QStringLiteral("device"), true },
        { ClientType::iOS, QString(), false },
        { ClientType::Windows, QStringLiteral("device"), false },
        { ClientType::Web, QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientType.name().toStdString());
        // A guarded pointer, since the session may be deleted inside settle() and a plain one
        // would then dangle.
        QPointer<UserSession> session = createSession(1, c.clientType, c.deviceToken);
        // Summary, settings and ping times are filled with values that differ from the initial
        // ones, so that their reset after the disconnect can be seen.
        session->setUserIntercomSummary(UserIntercomSummary(1, { 5 }, { 5 }, {}, {}));
        session->setUserSessionSettings(UserSessionSettings(true, true, true));
        session->pingTimes().append(40);
        Client& client = connectClientOf(session);
        delete client.connection;
        // The session may end in a later turn than its connection, so its fate is read only after
        // the deferred deletions have run.
        settle();
        // Fatal on purpose: the checks below dereference the session.
        ASSERT_EQ(!session.isNull(), c.survives);
        if (c.survives) {
            // A surviving session keeps its identity but drops what the client had reported: the
            // summary still names user 1, now with empty lists.
            EXPECT_EQ(session->userIntercomSummary(), UserIntercomSummary(1, {}, {}, {}, {}));
            EXPECT_EQ(session->userSessionSettings(), UserSessionSettings());
            EXPECT_TRUE(session->pingTimes().times().isEmpty());
        }
    }
}

TEST_F(UserSessionTest, OnlyTheSecondOfTwoConnectionsIsTheLast)
{
    QPointer<UserSession> session = createSession(1);
    Client& first = connectClientOf(session);
    Client& second = connectClientOf(session);
    QSignalSpy last(pool(), &UserSessionPool::lastConnectionForUserSessionIsAboutToBeDestroyed);
    delete first.connection;
    // Settling before the count is read also catches a signal or a session end that would come a
    // turn late.
    settle();
    EXPECT_EQ(last.count(), 0);
    ASSERT_FALSE(session.isNull());
    delete second.connection;
    // Read before settle(), because the signal has to come while the connection is being deleted.
    // The session itself is checked only after the next turn.
    EXPECT_EQ(last.count(), 1);
    settle();
    EXPECT_TRUE(session.isNull());
}

TEST_F(UserSessionTest, DeletingASessionClosesAllItsConnections)
{
    UserSession* session = createSession(1);
    Client& first = connectClientOf(session);
    Client& second = connectClientOf(session);
    QSignalSpy destroyed(pool(), &UserSessionPool::userSessionIsAboutToBeDestroyed);
    LogCapture log;
    // Deleting the session works at once: the signal is out and both server-side connections are
    // gone when the statement returns, hence no settle() before the checks.
    delete session;
    EXPECT_EQ(destroyed.count(), 1);
    EXPECT_TRUE(first.connection.isNull());
    EXPECT_TRUE(second.connection.isNull());
    // The clients learn of the close through the loopback socket, so their side has to be waited
    // for.
    EXPECT_TRUE(first.client->waitForDisconnected());
    EXPECT_TRUE(second.client->waitForDisconnected());
    // The list is searched for a whole entry, so the logged text must match exactly. It also shows
    // that createSession() makes a Windows client unless told otherwise.
    EXPECT_TRUE(log.texts().contains(QStringLiteral("UserSession destroyed for user \"user1\" (Windows)")));
}

TEST_F(UserSessionTest, SessionInfoCarriesTheIpV4AddressOfTheConnectionBoundLast)
{
    UserSession* session = createSession(1, ClientType::MacOS);
    UserSessionInfo info = session->userSessionInfo();
    // With no connection bound, the address is 0 and the rest of the info is still filled in.
    EXPECT_EQ(info.clientIpV4Address(), 0u);
    EXPECT_EQ(info.userSessionIdHash(), session->userSessionIdHash());
    EXPECT_EQ(info.userSessionCreatedUtcInMillis(), session->createdUtcMillis());
    EXPECT_EQ(info.clientType(), ClientType::MacOS);
    connectClientOf(session);
    info = session->userSessionInfo();
    EXPECT_EQ(info.clientIpV4Address(), QHostAddress(QStringLiteral("127.0.0.1")).toIPv4Address());
}

// Adds nothing to its base. GoogleTest names a suite after its fixture class, so the pool tests
// are reported and filtered apart from the session tests.
class UserSessionPoolTest : public UserSessionTest { };

TEST_F(UserSessionPoolTest, IndexesFindSessionsByIdHashAndUser)
{
    UserSession* older = createSession(1);
    UserSession* newer = createSession(1);
    UserSession* other = createSession(2);
    EXPECT_EQ(pool()->findByUserSessionId(older->userSessionId()), older);
    EXPECT_EQ(pool()->findByUserSessionIdHash(other->userSessionIdHash()), other);
    // A hash is no key for the id index: the lookup answers with null instead of falling back to
    // the other index.
    EXPECT_EQ(pool()->findByUserSessionId(older->userSessionIdHash()), nullptr);
    EXPECT_EQ(pool()->userSessionCount(), 3);
    EXPECT_EQ(pool()->allUserSessions().size(), 3);
    // The sessions of one user come newest first.
    EXPECT_EQ(pool()->userSessionsByUserId(1), (QList<UserSession*> { newer, older }));
    EXPECT_TRUE(pool()->userSessionsByUserId(3).isEmpty());
    // The result follows the ids as they were asked for, and a repeated id repeats its sessions: 2
    // gives other, 1 gives newer and older, and the second 2 gives other again. Callers who need
    // each session once must pass each id once.
    EXPECT_EQ(pool()->userSessionsByUserIds({ 2, 1, 2 }), (QList<UserSession*> { other, newer, older, other }));
}

TEST_F(UserSessionPoolTest, AMobileSessionIsFoundByItsUserClientTypeAndDeviceToken)
{
    UserSession* older = createSession(1, ClientType::Android, QStringLiteral("t1"));
    const QPointer<UserSession> newer = createSession(1, ClientType::Android, QStringLiteral("t1"));
    UserSession* untokened = createSession(1, ClientType::iOS);
    createSession(2, ClientType::Android, QStringLiteral("t2"));
    // Two sessions share user, type and token, and the newest one is found.
    EXPECT_EQ(pool()->findMobileUserSession(1, ClientType::Android, QStringLiteral("t1")), newer);
    // The token exists for this user, but under Android. The next line asks for a token that
    // belongs to user 2. All three parts of the key have to match.
    EXPECT_EQ(pool()->findMobileUserSession(1, ClientType::iOS, QStringLiteral("t1")), nullptr);
    EXPECT_EQ(pool()->findMobileUserSession(1, ClientType::Android, QStringLiteral("t2")), nullptr);
    // A null token and an empty one are the same.
    EXPECT_EQ(pool()->findMobileUserSession(1, ClientType::iOS, QLatin1String("")), untokened);
    // Once the newest is gone the older one is found again, so the index must keep both sessions
    // under one key and not overwrite the first.
    delete newer;
    EXPECT_EQ(pool()->findMobileUserSession(1, ClientType::Android, QStringLiteral("t1")), older);
}

TEST_F(UserSessionPoolTest, SessionsByRoomIdsAreEachOnce)
{
    addRoom(10, { 1, 2 });
    addRoom(11, { 2 });
    UserSession* first = createSession(1);
    UserSession* second = createSession(2);
    // Room 11 gives the session of user 2. Room 10 then gives that of user 1, and user 2's again,
    // which is dropped. The order is that of first appearance, unlike userSessionsByUserIds(),
    // which keeps repeats.
    EXPECT_EQ(pool()->userSessionsByRoomIds({ 11, 10 }), (QList<UserSession*> { second, first }));
}

TEST_F(UserSessionPoolTest, ListenersOfTheEndStillFindTheSessionThenItIsGoneFromEveryIndex)
{
    UserSession* session = createSession(1);
    // Id and hash are copied because the lookups after the deletion need them when the session can
    // no longer be asked.
    const QByteArray id = session->userSessionId();
    const QByteArray hash = session->userSessionIdHash();
    bool wasFound = false;
    // The lookup runs inside the signal, so the session must leave the indexes after its listeners
    // have been told, not before.
    QObject::connect(pool(), &UserSessionPool::userSessionIsAboutToBeDestroyed, pool(),
        [&](UserSession* going) { wasFound = pool()->findByUserSessionId(going->userSessionId()) == going; });
    delete session;
    EXPECT_TRUE(wasFound);
    EXPECT_EQ(pool()->findByUserSessionId(id), nullptr);
    EXPECT_EQ(pool()->findByUserSessionIdHash(hash), nullptr);
    EXPECT_TRUE(pool()->userSessionsByUserId(1).isEmpty());
    EXPECT_EQ(pool()->userSessionCount(), 0);
}

TEST_F(UserSessionPoolTest, ASecondSessionUnderOneIdIsRefused)
{
    UserSession* session = createSession(1);
    LogCapture log;
    // User and client type differ from the first session, so the id alone causes the refusal. The
    // answer is null, which a caller has to check, and the session already there stays as it is.
    EXPECT_EQ(pool()->createUserSession(
                  2, session->userSessionId(), ClientType::Web, QString(), QString(), QByteArray(), false),
        nullptr);
    EXPECT_EQ(pool()->userSessionCount(), 1);
    EXPECT_EQ(pool()->findByUserSessionId(session->userSessionId()), session);
    EXPECT_TRUE(log.contains(QStringLiteral("UserSession already exists")));
}

TEST_F(UserSessionPoolTest, ServerShutdownEndsEverySessionWithoutAnnouncingIt)
{
    // One session without a connection and one with, because a bound session also has a connection
    // to take down during the stop.
    const QPointer<UserSession> unbound = createSession(1);
    const QPointer<UserSession> bound = createSession(2);
    Client& client = connectClientOf(bound);
    int announced = 0;
    QObject::connect(pool(), &UserSessionPool::userSessionIsAboutToBeDestroyed, pool(), [&] { ++announced; });
    // From here on only the guarded pointers and the local counter are read, nothing that belongs
    // to the server.
    stopServer();
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(unbound.isNull());
    EXPECT_TRUE(bound.isNull());
    Q_UNUSED(client);
}

// Nothing may leave a destructor: a storage that fails while the sessions end at the stop is
// logged, and the stop completes.
TEST_F(UserSessionPoolTest, AStorageErrorWhileTheSessionsEndIsLoggedAndTheStopCompletes)
{
    // The session has to be made while the table is still there, since it is its end that must
    // meet the error, not its creation.
    const QPointer<UserSession> session = createSession(1);
    // The users are read again from a table that is no longer there.
    static_cast<Storage*>(m_sqliteStorage->parent())->clearCache();
    // Renaming makes later queries on USER fail while the database stays open and the other tables
    // stay in place.
    m_sqliteStorage->daoContext()->execute(QStringLiteral("ALTER TABLE USER RENAME TO USER_GONE"));
    LogCapture log;
    stopServer();
    // The failing storage must not keep the session alive.
    EXPECT_TRUE(session.isNull());
    const QStringList critical = log.texts(QtCriticalMsg).filter(QStringLiteral("ending UserSession"));
    // One session ends, so one critical entry is expected. On a mismatch the whole log is printed
    // to show what happened instead.
    ASSERT_EQ(critical.size(), 1) << log.texts().join('\n').toStdString();
    EXPECT_TRUE(critical[0].contains(QStringLiteral("DataLayerException"))) << critical[0].toStdString();
}

// One account at its bound of sessions: the sessions nothing holds make way for new logins, the
// least recently used first; those a connection or an events channel holds never do.
class UserSessionBoundTest : public UserSessionPoolTest {
protected:
    // Follows the pool's own constant. The tests index up to sessions[9], so it must be at least
    // 10.
    static constexpr int kBound = UserSessionPool::kMaxUserSessionsPerUser;

    void SetUp() override
    {
        // The base goes first, because it brings up the server whose start settle() then lets
        // finish.
        UserSessionPoolTest::SetUp();
        // The start's restore of stored sessions is over before the test stores any.
        settle();
    }

    // Makes unconnected web sessions, which nothing holds, so that each of them may be ended. The
    // list runs from oldest to newest, and the tests use the index as the order of age.
    QList<QPointer<UserSession>> fillAccount(qint64 userId, int count)
    {
        QList<QPointer<UserSession>> sessions;
        for (int i = 0; i < count; ++i) {
            sessions.append(createSession(userId, ClientType::Web));
        }
        return sessions;
    }

    // Counts the objects that still exist. A session that has been ended but not yet deleted
    // counts here, while liveUserSessionCountOfUser() already leaves it out.
    static int aliveCount(const QList<QPointer<UserSession>>& sessions)
    {
        return int(std::count_if(sessions.begin(), sessions.end(), [](const auto& s) { return !s.isNull(); }));
    }
};

TEST_F(UserSessionBoundTest, TheLeastRecentlyUsedSessionThatNothingHoldsMakesWay)
{
    // Older than all sessions of user 1, yet it must stay: the bound and the choice of what goes
    // are per account.
    const QPointer<UserSession> otherUsers = createSession(2, ClientType::Web);
    QList<QPointer<UserSession>> sessions = fillAccount(1, kBound);
    ASSERT_EQ(pool()->liveUserSessionCountOfUser(1), kBound);
    // The oldest three are held by a connection, held by an events channel, and used lately.
    Client& client = connectClientOf(sessions[0]);
    pool()->holdUserSession(sessions[1]);
    sessions[2]->userSessionExpirer()->touch();
    EXPECT_TRUE(pool()->isUserSessionHeld(sessions[0]));
    EXPECT_TRUE(pool()->isUserSessionHeld(sessions[1]));
    EXPECT_FALSE(pool()->isUserSessionHeld(sessions[2]));
    // With 0 and 1 held and 2 just touched, sessions[3] is the least recently used one that may
    // go. Its id is copied now, because the session will be gone when the id is looked up.
    const QByteArray endedId = sessions[3]->userSessionId();

    ASSERT_TRUE(pool()->makeRoomForUserSessionOf(1));
    // Ended at once for the bound and for the stored sessions; gone at the next turn.
    EXPECT_EQ(pool()->liveUserSessionCountOfUser(1), kBound - 1);
    // The account is already one below the bound, so this call has nothing to end and must not
    // take another session.
    EXPECT_TRUE(pool()->makeRoomForUserSessionOf(1));
    EXPECT_EQ(pool()->liveUserSessionCountOfUser(1), kBound - 1) << "one below the bound is room enough";
    settle();
    EXPECT_TRUE(sessions[3].isNull());
    EXPECT_EQ(aliveCount(sessions), kBound - 1);
    EXPECT_EQ(pool()->findByUserSessionId(endedId), nullptr);
    EXPECT_FALSE(otherUsers.isNull());

    // The next ones to go are the fifth, then the one used lately; never the held ones.
    sessions.append(createSession(1, ClientType::Web));
    // The account is full again here, so each round ends one session and adds one. The kBound - 3
    // rounds take sessions[4] to sessions[kBound - 1], which are kBound - 4, and the last round
    // takes sessions[2], touched before the newer ones were made.
    for (int i = 0; i < kBound - 3; ++i) {
        ASSERT_TRUE(pool()->makeRoomForUserSessionOf(1));
        sessions.append(createSession(1, ClientType::Web));
        // Checked in the first round only, to fix the order: the fifth goes while the one used
        // lately is still there.
        if (i == 0) {
            settle();
            EXPECT_TRUE(sessions[4].isNull());
            EXPECT_FALSE(sessions[2].isNull());
        }
    }
    settle();
    EXPECT_TRUE(sessions[2].isNull());
    EXPECT_FALSE(sessions[0].isNull());
    EXPECT_FALSE(sessions[1].isNull());
    EXPECT_EQ(pool()->liveUserSessionCountOfUser(1), kBound);
    EXPECT_EQ(aliveCount(sessions), kBound);

    // What the account kept is what is stored; the ended sessions are forgotten.
    endTurn();
    QSet<QByteArray> stored;
    for (const UserSessionSnapshot& snapshot : m_engine->userSessionSnapshotEngine()->takeAllUserSessionSnapshots()) {
        stored.insert(snapshot.userSessionId());
    }
    EXPECT_FALSE(stored.contains(endedId));
    // The kBound sessions of user 1 and the single one of user 2.
    EXPECT_EQ(stored.size(), kBound + 1);
    Q_UNUSED(client);
}

TEST_F(UserSessionBoundTest, WhenEverySessionIsHeldNoneMakesWayUntilOneIsLetGo)
{
    const QList<QPointer<UserSession>> sessions = fillAccount(1, kBound);
    for (const QPointer<UserSession>& session : sessions) {
        pool()->holdUserSession(session);
    }
    // False means that the account is full and nothing may be ended for a new login. User 2 has no
    // sessions and so has room.
    EXPECT_FALSE(pool()->makeRoomForUserSessionOf(1));
    EXPECT_TRUE(pool()->makeRoomForUserSessionOf(2));
    // Settling first makes sure that no session was quietly marked to end by the refused call.
    settle();
    EXPECT_EQ(aliveCount(sessions), kBound);

    // A mobile session whose client has gone no longer holds; while connected it does.
    pool()->releaseUserSession(sessions[7]);
    // Released and then held again, sessions[9] counts as held, which leaves sessions[7] as the
    // only one that may go.
    pool()->releaseUserSession(sessions[9]);
    pool()->holdUserSession(sessions[9]);
    ASSERT_TRUE(pool()->makeRoomForUserSessionOf(1));
    // Fails only if the repeated call reports room after ending a further session. With one place
    // already free it must return true and leave the count at kBound - 1.
    EXPECT_FALSE(pool()->makeRoomForUserSessionOf(1) && pool()->liveUserSessionCountOfUser(1) < kBound - 1);
    settle();
    EXPECT_TRUE(sessions[7].isNull());
    EXPECT_EQ(aliveCount(sessions), kBound - 1);
}

TEST_F(UserSessionBoundTest, AMobileSessionIsHeldWhileItsClientIsConnected)
{
    const QPointer<UserSession> mobile = createSession(1, ClientType::iOS, QStringLiteral("device"));
    Client& client = connectClientOf(mobile);
    EXPECT_TRUE(pool()->isUserSessionHeld(mobile));
    EXPECT_EQ(pool()->connectedUserSessionsByUserId(1), QList<UserSession*> { mobile.data() });
    delete client.connection;
    settle();
    // The token lets the session outlive its connection, but from then on it is not held, so it
    // could make way for a new login.
    ASSERT_FALSE(mobile.isNull());
    EXPECT_FALSE(pool()->isUserSessionHeld(mobile));
    EXPECT_TRUE(pool()->connectedUserSessionsByUserId(1).isEmpty());
    // A session that is ending holds nothing and counts for nothing, however it is ended.
    pool()->endUserSession(mobile);
    // The count drops as soon as the end is asked for. The object itself is checked only after
    // settle().
    EXPECT_EQ(pool()->liveUserSessionCountOfUser(1), 0);
    settle();
    EXPECT_TRUE(mobile.isNull());
}

} // namespace user_session_test
