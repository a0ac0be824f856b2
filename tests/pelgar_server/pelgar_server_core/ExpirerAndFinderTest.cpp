// Session expiry, the connection finder and the idle detector.
#include "ServerTestFixture.h"

#include "EventLoopWait.h"
#include "GreenTimerContext.h"
#include "LogCapture.h"
#include "PelgarServerIdleDetector.h"
#include "TcpConnectionFinder.h"
#include "TestPrinters.h"
#include "UserSessionExpirer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

namespace expirer_and_finder_test {

using namespace server_test;

// The arguments of testConfig are seconds, the web time-out first and the mobile one second. 1800
// gives 1,800,000 ms, and 3,000,000 gives 3,000,000,000 ms, which is above the signed 32-bit
// maximum of 2,147,483,647, so the multiplication itself has to be done in 64 bits.
TEST(SessionTimeoutTest, WebAndMobileSessionsExpireIn64BitMilliseconds)
{
    const PelgarServerConfig config = testConfig(1800, 3000000);
    EXPECT_EQ(sessionTimeoutMillis(ClientType::Web, config), 1800000);
    EXPECT_EQ(sessionTimeoutMillis(ClientType::Android, config), 3000000000LL);
    EXPECT_EQ(sessionTimeoutMillis(ClientType::iOS, config), 3000000000LL);
    // -1 stands for "no time-out" and must stay distinct from 0, which would mean one that is due
    // at once. The type's name is streamed so that a failure tells which pass of the loop it came
    // from.
    for (const ClientType type :
        { ClientType::Unknown, ClientType::Windows, ClientType::MacOS, ClientType::LinuxDesktop }) {
        EXPECT_EQ(sessionTimeoutMillis(type, config), -1) << type.name().toStdString();
    }
}

// Leaves the server unstarted after SetUp, because each test passes its own time-outs to
// startServer. User 1 has to exist before a session can be created for it.
class ExpirerTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        addUser(1);
    }

    // Moves the frozen clock, waits for a tick to notice the new time, then runs the event loop so
    // that due timers and the deletions they cause are carried out before the caller checks its
    // session.
    static void advance(qint64 msec)
    {
        tcp_test::FrozenGreenClock::advance(msec);
        // A failed ASSERT returns from this helper only; the calling test continues with its next
        // statement.
        ASSERT_TRUE(tcp_test::waitForGreenTick());
        runFor(20);
    }
};

TEST_F(ExpirerTest, AWebSessionEndsAFullTimeOutAfterItsLatestActivity)
{
    startServer(testConfig(1800));
    // QPointer turns null when the session is destroyed, which is how these tests observe expiry
    // without touching a dead object.
    QPointer<UserSession> session = createSession(1, ClientType::Web);
    advance(1799000);
    ASSERT_FALSE(session.isNull());
    // Taken from the wall clock, not the frozen one, because lastActivityUtcMillis is compared
    // with real UTC time.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    session->userSessionExpirer()->touch();
    EXPECT_GE(session->userSessionExpirer()->lastActivityUtcMillis(), before);
    // By now 3,598,900 ms have passed since creation, but only 1,799,900 since touch(). The
    // session survives only if touch() restarted the whole period; the 100 ms below complete the
    // 1,800,000.
    advance(1799900);
    ASSERT_FALSE(session.isNull());
    LogCapture log;
    advance(100);
    EXPECT_TRUE(session.isNull());
    EXPECT_TRUE(log.texts().contains(
        QStringLiteral("The Web client UserSession will be deleted because it has expired by timeout.")));
}

TEST_F(ExpirerTest, DesktopSessionsNeverExpire)
{
    startServer(testConfig(1));
    QPointer<UserSession> session = createSession(1, ClientType::Windows);
    // With no time-out there is no timer to restart, so the touch() that follows must cope with
    // its absence.
    EXPECT_FALSE(session->userSessionExpirer()->hasExpiryTimer());
    session->userSessionExpirer()->touch();
    // 100 days are 8,640,000,000 ms; the LL suffix keeps the product from overflowing int.
    advance(100LL * 24 * 3600 * 1000);
    EXPECT_FALSE(session.isNull());
}

TEST_F(ExpirerTest, AMobileTimeOutBeyond32BitMillisecondsDoesNotWrap)
{
    startServer(testConfig(1800, 3000000));
    QPointer<UserSession> session = createSession(1, ClientType::Android, QStringLiteral("device"));
    // Cut to signed 32 bits, 3,000,000,000 would become -1,294,967,296 and the session could end
    // far too early. The checks sit one second before the limit and exactly on it.
    advance(2999999000LL);
    EXPECT_FALSE(session.isNull());
    advance(1000);
    EXPECT_TRUE(session.isNull());
}

TEST_F(ExpirerTest, ADetachedMobileSessionExpiresAfterItsLastActivity)
{
    startServer(testConfig(1800, 600));
    QPointer<UserSession> session = createSession(1, ClientType::iOS, QStringLiteral("device"));
    Client& client = connectClientOf(session);
    advance(300000);
    session->userSessionExpirer()->touch();
    // Losing the connection only detaches a mobile session. The period still ends 600,000 ms after
    // touch(), reached by the 599,000 and 1,000 below.
    delete client.connection;
    runFor(20);
    ASSERT_FALSE(session.isNull());
    advance(599000);
    ASSERT_FALSE(session.isNull());
    advance(1000);
    EXPECT_TRUE(session.isNull());
}

// The main thread held past the time-out fires its timers before it handles what the session's
// connection read meanwhile: a ping that reached the connection counts. From then on silence
// ends the session a full time-out after that ping, connected or not.
TEST_F(ExpirerTest, AMobileClientHeardWhileTheMainThreadWasHeldKeepsItsSession)
{
    // Counted from the session's start, the ping arrives at 15,000 ms, the held thread's timers
    // fire at 25,000, and the session must end at 35,000, which is the ping plus 20,000.
    const qint64 timeout = 20000;
    startServer(testConfig(1800, int(timeout / 1000)));
    QPointer<UserSession> session = createSession(1, ClientType::iOS, QStringLiteral("device"));
    Client& client = connectClientOf(session);
    // Waits for the first sign of the peer before the clock moves, so that this older value cannot
    // be mistaken for the ping's time below.
    ASSERT_TRUE(runUntil([&] { return client.connection->lastPeerSignMsec() != TcpConnection::kNoPeerSign; }));
    advance(timeout - 5000);

    // Held: the event loop of this thread does not run while the ping reaches the connection's
    // worker and the time-out comes due.
    client.client->sendMessage(tcp_test::ping(1));
    const qint64 pingedAt = GreenTimerContext::now();
    QDeadlineTimer deadline(kGenerousWaitMs);
    // Polls without running the event loop, since that would let this thread handle the ping
    // before its timers fire. The deadline bounds the wait, and the assertion after it reports a
    // ping that did not arrive.
    while (client.connection->lastPeerSignMsec() != pingedAt && !deadline.hasExpired()) {
        QThread::yieldCurrentThread();
    }
    ASSERT_EQ(client.connection->lastPeerSignMsec(), pingedAt);
    // Uses the clock directly because the fixture's advance() would also run the event loop.
    // Calling onTick() by hand then fires the due timers before anything queued for this thread.
    tcp_test::FrozenGreenClock::advance(10000);
    GreenTimerContext::forCurrentThread()->onTick();
    runFor(20);
    ASSERT_FALSE(session.isNull());

    // 10,000 ms have already passed since the ping, so 9,900 more leave 100 of the 20,000.
    advance(timeout - 10000 - 100);
    ASSERT_FALSE(session.isNull());
    advance(100);
    EXPECT_TRUE(session.isNull());
}

// Users 1 and 2 are administrators outside any room; users 3 and 4 are ordinary users sharing room
// 10.
class FinderTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        addUser(1, true);
        addUser(2, true);
        addUser(3);
        addUser(4);
        addRoom(10, { 3, 4 });
        startServer();
    }

    TcpConnectionFinder finder() { return TcpConnectionFinder(m_server.get()); }
};

// When that one goes, the one bound before it takes its place; another one going changes nothing.
TEST_F(FinderTest, ASessionContributesOnlyItsConnectionBoundLast)
{
    UserSession* session = createSession(3);
    Client& first = connectClientOf(session);
    Client& middle = connectClientOf(session);
    Client& last = connectClientOf(session);
    EXPECT_EQ(finder().byUserSessionId(session->userSessionId()), TcpConnectionList { last.connection.data() });
    EXPECT_EQ(finder().byUserId(3), TcpConnectionList { last.connection.data() });

    delete last.connection;
    EXPECT_EQ(finder().byUserId(3), TcpConnectionList { middle.connection.data() });
    delete first.connection;
    EXPECT_EQ(finder().byUserId(3), TcpConnectionList { middle.connection.data() });
    EXPECT_EQ(finder().byRoomId(10), TcpConnectionList { middle.connection.data() });
}

TEST_F(FinderTest, ConnectionsOfASessionThePoolDoesNotKnowAreNotFound)
{
    Client& client = connectClient();
    // The connection carries a well-formed session id, but no session with that id was created, so
    // a lookup must not match on the connection's own id alone.
    client.connection->setUserSessionId(generateUserSessionId());
    EXPECT_TRUE(finder().byUserSessionId(client.connection->userSessionId()).isEmpty());
    EXPECT_TRUE(finder().all().isEmpty());
}

TEST_F(FinderTest, UsersNamedTwiceBringTheirConnectionsOnce)
{
    Client& first = connectClientOf(createSession(3));
    Client& second = connectClientOf(createSession(3));
    Client& other = connectClientOf(createSession(4));
    // User 3 has two separate sessions here, and each contributes its connection. The repeated 3
    // in the query adds nothing, and ofRoommates(4) includes user 4's own connection.
    const TcpConnectionList expected { second.connection.data(), first.connection.data(), other.connection.data() };
    EXPECT_EQ(finder().byUserIds({ 3, 4, 3 }), expected);
    EXPECT_EQ(finder().byRoomId(10), expected);
    EXPECT_EQ(finder().ofRoommates(4), expected);
    EXPECT_EQ(finder().all().size(), 3);
}

TEST_F(FinderTest, PresenceAudienceIsEveryAdministratorAndTheRoommates)
{
    Client& admin1 = connectClientOf(createSession(1));
    Client& admin2 = connectClientOf(createSession(2));
    Client& member3 = connectClientOf(createSession(3));
    Client& member4 = connectClientOf(createSession(4));
    // User 1 shares no room, so only the administrators remain, user 1 included. User 4 adds both
    // members of room 10, again including the user asked about.
    EXPECT_EQ(finder().forPresenceOf(1), (TcpConnectionList { admin1.connection.data(), admin2.connection.data() }));
    EXPECT_EQ(finder().forPresenceOf(4),
        (TcpConnectionList { admin1.connection.data(), admin2.connection.data(), member3.connection.data(),
            member4.connection.data() }));
}

TEST_F(FinderTest, ADetachedMobileSessionContributesNoConnection)
{
    QPointer<UserSession> session = createSession(3, ClientType::Android, QStringLiteral("device"));
    Client& client = connectClientOf(session);
    delete client.connection;
    runFor(20);
    // Makes sure the empty results below come from the missing connection and not from a session
    // that has ended.
    ASSERT_FALSE(session.isNull());
    EXPECT_TRUE(finder().byUserId(3).isEmpty());
    EXPECT_TRUE(finder().byRoomId(10).isEmpty());
    EXPECT_TRUE(finder().all().isEmpty());
}

class IdleDetectorTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        startServer();
    }

    // Runs the application's event loop until it quits or a second of real time passes; true
    // when it quit.
    static bool quitsWhile(const std::function<void()>& action)
    {
        bool timedOut = false;
        // Timers of this scope: none of them may fire after it.
        QTimer start;
        start.setSingleShot(true);
        // The action runs from a timer inside exec(), because a quit() requested before the loop
        // starts would have no effect.
        QObject::connect(&start, &QTimer::timeout, action);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&timedOut] {
            // Set only by the watchdog, this tells its own quit() from the detector's. An expected
            // "does not quit" therefore costs the full second.
            timedOut = true;
            QCoreApplication::quit();
        });
        start.start(0);
        watchdog.start(1000);
        QCoreApplication::exec();
        runFor(20);
        return !timedOut;
    }
};

TEST_F(IdleDetectorTest, WithoutConnectionsTheApplicationQuitsAfterTheTimeOut)
{
    // Must exist before the detector, whose constructor logs the configured time-out.
    LogCapture log;
    PelgarServerIdleDetector detector(600, m_server->tcpConnectionPool(), nullptr);
    EXPECT_TRUE(detector.isCounting());
    EXPECT_TRUE(log.texts().contains(QStringLiteral("Idle timeout is set to 600 seconds.")));
    EXPECT_FALSE(quitsWhile([] { tcp_test::FrozenGreenClock::advance(599000); }));
    EXPECT_TRUE(quitsWhile([] { tcp_test::FrozenGreenClock::advance(1000); }));
    EXPECT_TRUE(log.texts().contains(QStringLiteral("Quit by idle timeout")));
}

TEST_F(IdleDetectorTest, OnlyTheDepartureOfTheLastConnectionStartsANewPeriod)
{
    PelgarServerIdleDetector detector(600, m_server->tcpConnectionPool(), nullptr);
    LogCapture log;
    Client& first = connectClient();
    EXPECT_FALSE(detector.isCounting());
    EXPECT_TRUE(log.texts().contains(QStringLiteral("Idle timeout canceled by incoming connection.")));
    Client& second = connectClient();
    delete first.connection;
    EXPECT_FALSE(detector.isCounting());
    // This time passes while the second connection is still open and must not count. Were it
    // included, the 599,000 ms below would make 899,000 and exceed the 600,000 limit.
    tcp_test::FrozenGreenClock::advance(300000);
    delete second.connection;
    EXPECT_TRUE(detector.isCounting());
    EXPECT_FALSE(quitsWhile([] { tcp_test::FrozenGreenClock::advance(599000); }));
    EXPECT_TRUE(quitsWhile([] { tcp_test::FrozenGreenClock::advance(1000); }));
}

TEST_F(IdleDetectorTest, AnIdleTimeOutBeyond32BitMillisecondsIsKept)
{
    // 3,000,000 seconds are 3,000,000,000 ms, too many for a signed 32-bit interval; the
    // application must still be running one second before that.
    PelgarServerIdleDetector detector(3000000, m_server->tcpConnectionPool(), nullptr);
    EXPECT_FALSE(quitsWhile([] { tcp_test::FrozenGreenClock::advance(2999999000LL); }));
    EXPECT_TRUE(quitsWhile([] { tcp_test::FrozenGreenClock::advance(1000); }));
}

} // namespace expirer_and_finder_test
