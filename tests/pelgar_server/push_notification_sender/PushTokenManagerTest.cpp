/*
 * Runs PushTokenManager against a local HTTPS peer that plays the token service. A test sets the
 * peer's answer, creates a manager, turns the event loop until a request, a token or a log line
 * shows up, and then checks the recorded requests, the tokens held and the log. Successive
 * managers within a test share the peer: an answer stays until it is replaced, and requests pile
 * up until they are cleared.
 */
#include "impl/PushTokenManager.h"
#include "PushTestFixture.h"

using push_notification_sender_impl::PushTokenManager;

namespace {

// Compared with the whole recorded path, query included; the warnings about a failed request give
// the address without the query.
const QString kTokenRequestPath = QStringLiteral("/pushtoken/api/v1/push_tokens?pelgar-version=2.6.1.25092914");

} // namespace

class PushTokenManagerTest : public PushTest {
protected:
    // A manager whose first request has been answered with the reply.
    std::unique_ptr<PushTokenManager> managerWithTokens(const QByteArray& reply)
    {
        // Must be set before the manager exists, since an enabled manager asks by itself once the
        // event loop runs.
        s_tokenPeer->setAnswer(200, reply);
        auto manager = std::make_unique<PushTokenManager>(engine(), nullptr, peerSettings());
        EXPECT_TRUE(s_tokenPeer->waitForRequests(1));
        // A recorded request does not mean that its reply has been handled, hence the second wait.
        // One token is enough, so replies that carry only one work too; a reply with neither would
        // time out here.
        EXPECT_TRUE(
            runUntil([&] { return !manager->apnsAccessToken().isEmpty() || !manager->fcmAccessToken().isEmpty(); }));
        // Drops the start-up request, so that callers count only what they cause themselves.
        s_tokenPeer->clearRequests();
        return manager;
    }

    // Lets a request that may be on its way arrive.
    static void settle() { runFor(300); }
};

TEST_F(PushTokenManagerTest, EnabledAtStartAsksOnceWhenTheEventLoopRuns)
{
    // No options stored: push notifications are on by default. The certificate is not trusted,
    // which the token request ignores.
    s_tokenPeer->setAnswer(200, tokensReply(QStringLiteral("apns-1"), 3600, QStringLiteral("fcm-1"), 3600));
    PushServiceSettings settings = peerSettings();
    settings.pushServiceCaCertificates.clear();
    LogCapture log;
    PushTokenManager manager(engine(), nullptr, settings);
    // The event loop has not turned since construction, so nothing may have been sent yet.
    EXPECT_TRUE(s_tokenPeer->requests().isEmpty());

    ASSERT_TRUE(s_tokenPeer->waitForRequests(1));
    const RecordedRequest request = s_tokenPeer->requests().first();
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    EXPECT_EQ(request.path, kTokenRequestPath);
    ASSERT_TRUE(runUntil([&] { return !manager.fcmAccessToken().isEmpty(); }));
    EXPECT_EQ(manager.apnsAccessToken(), QByteArray("apns-1"));
    EXPECT_EQ(manager.fcmAccessToken(), QByteArray("fcm-1"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Push tokens received successfully. Push notifications will work on Android and iOS devices.")));
    // Gives an unwanted second request time to arrive; without the pause the count below could
    // pass too early.
    settle();
    EXPECT_EQ(s_tokenPeer->requests().size(), 1);
}

TEST_F(PushTokenManagerTest, DisabledAtStartAsksOnlyOnceSwitchedOn)
{
    setPushNotificationsEnabled(false);
    LogCapture log;
    PushTokenManager manager(engine(), nullptr, peerSettings());
    // Checked before the event loop turns, so the message has to come from the constructor itself.
    EXPECT_TRUE(log.texts(QtDebugMsg).contains(QStringLiteral("Push notifications disabled.")));
    settle();
    EXPECT_TRUE(s_tokenPeer->requests().isEmpty());

    // The answer comes first because switching on is all it takes to send the request; the test
    // never calls the manager for it.
    s_tokenPeer->setAnswer(200, tokensReply(QStringLiteral("apns-2"), 3600, QStringLiteral("fcm-2"), 3600));
    setPushNotificationsEnabled(true);
    ASSERT_TRUE(s_tokenPeer->waitForRequests(1));
    EXPECT_EQ(s_tokenPeer->requests().first().path, kTokenRequestPath);
    ASSERT_TRUE(runUntil([&] { return manager.apnsAccessToken() == "apns-2"; }));
}

TEST_F(PushTokenManagerTest, SwitchingOffKeepsTheTokensAndStopsTheChecks)
{
    auto manager = managerWithTokens(tokensReply(QStringLiteral("apns"), 3600, QString(), 0));
    // Capturing starts only now, so the message below stems from the switch and not from the
    // manager's start.
    LogCapture log;
    setPushNotificationsEnabled(false);
    EXPECT_TRUE(log.texts(QtDebugMsg).contains(QStringLiteral("Push notifications disabled.")));
    EXPECT_EQ(manager->apnsAccessToken(), QByteArray("apns"));
    settle();
    EXPECT_TRUE(s_tokenPeer->requests().isEmpty());
}

TEST_F(PushTokenManagerTest, CheckAsksOnlyForMissingOrExpiringTokens)
{
    struct Case {
        qint64 apnsSecondsLeft;
        qint64 fcmSecondsLeft;
        bool hasFcm;
        bool asks;
    };
    // The limit lies somewhere between 590 and 660 seconds left, and one token below it is enough:
    // with 3600 for Apple's and 590 for Firebase's, a single request goes out. A token already
    // past its time (-60) and a missing one count the same way.
    const Case cases[] = {
        { 3600, 3600, true, false },
        { 660, 3600, true, false },
        { 3600, 590, true, true },
        { 300, 3600, true, true },
        { -60, 3600, true, true },
        { 3600, 0, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.apnsSecondsLeft << " " << c.fcmSecondsLeft << " " << c.hasFcm);
        auto manager = managerWithTokens(tokensReply(
            QStringLiteral("apns"), c.apnsSecondsLeft, c.hasFcm ? QStringLiteral("fcm") : QString(), c.fcmSecondsLeft));
        // Called directly, so the test need not wait for the manager's own timer.
        manager->onTimer();
        settle();
        EXPECT_EQ(s_tokenPeer->requests().size(), c.asks ? 1 : 0);
        // The order matters: with the manager gone nothing new is asked, the pause lets a request
        // under way arrive, and only then is the record cleared. A straggler would otherwise
        // satisfy the next case's wait for its first request.
        manager.reset();
        settle();
        s_tokenPeer->clearRequests();
    }
}

TEST_F(PushTokenManagerTest, RepliesReplaceBothTokens)
{
    auto manager = managerWithTokens(tokensReply(QStringLiteral("apns-1"), 3600, QStringLiteral("fcm-1"), 3600));

    // Only Apple's token: Firebase's is dropped and asked for again at the next check.
    s_tokenPeer->setAnswer(200, tokensReply(QStringLiteral("apns-2"), 3600, QString(), 0));
    // Asks although both tokens still have an hour left; the time left matters only to onTimer().
    manager->requestPushTokens();
    ASSERT_TRUE(runUntil([&] { return manager->apnsAccessToken() == "apns-2"; }));
    EXPECT_EQ(manager->fcmAccessToken(), QByteArray());
    // Without this the wait below would be met by the request just answered rather than by the one
    // from the check.
    s_tokenPeer->clearRequests();
    manager->onTimer();
    ASSERT_TRUE(s_tokenPeer->waitForRequests(1));
    // Lets this exchange finish before the answer changes, so the next reply belongs to the next
    // request.
    settle();

    // An empty "tokens" object clears both.
    s_tokenPeer->setAnswer(200, R"({"tokens": {}})");
    manager->requestPushTokens();
    ASSERT_TRUE(runUntil([&] { return manager->apnsAccessToken().isEmpty(); }));
    EXPECT_EQ(manager->fcmAccessToken(), QByteArray());
}

TEST_F(PushTokenManagerTest, BodyThatIsNotJsonClearsBothTokens)
{
    auto manager = managerWithTokens(tokensReply(QStringLiteral("apns"), 3600, QStringLiteral("fcm"), 3600));
    // Sent with status 200, so the request itself succeeds and its useless body costs the tokens;
    // a 503 leaves them alone, as the next test shows.
    s_tokenPeer->setAnswer(200, "not json");
    // Created after the first tokens arrived, since their success message would break the last
    // check.
    LogCapture log;
    manager->requestPushTokens();
    ASSERT_TRUE(runUntil([&] { return manager->apnsAccessToken().isEmpty(); }));
    EXPECT_EQ(manager->fcmAccessToken(), QByteArray());
    ASSERT_EQ(log.texts(QtCriticalMsg).size(), 1);
    EXPECT_TRUE(log.texts(QtCriticalMsg).first().startsWith(QStringLiteral("Invalid json")));
    EXPECT_FALSE(log.contains(QStringLiteral("Push tokens received successfully.")));
}

TEST_F(PushTokenManagerTest, FailedRequestKeepsTheTokensAndWarnsWithTheAddress)
{
    const QString expectedTail = QStringLiteral(
        "\". Likely you need to open this address in the firewall. Push notifications for mobile clients will not "
        "work until this issue is resolved.");
    {
        // An error status from the service.
        auto manager = managerWithTokens(tokensReply(QStringLiteral("apns"), 3600, QStringLiteral("fcm"), 3600));
        // With status 200 this body would clear both tokens, so keeping them shows that the body
        // of an error reply is not applied.
        s_tokenPeer->setAnswer(503, R"({"tokens": {}})");
        LogCapture log;
        manager->requestPushTokens();
        // The tokens are to stay as they are, so the warning is the only sign that the reply was
        // handled.
        ASSERT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).isEmpty(); }));
        EXPECT_EQ(log.texts(QtWarningMsg).first(),
            QStringLiteral("Can't access the pushtoken API at: \"") + s_tokenPeer->address()
                + QStringLiteral("/pushtoken/api/v1/push_tokens") + expectedTail);
        EXPECT_EQ(manager->apnsAccessToken(), QByteArray("apns"));
        EXPECT_EQ(manager->fcmAccessToken(), QByteArray("fcm"));
    }
    {
        // A service that is down.
        PushServiceSettings settings = peerSettings();
        settings.pushTokenServiceAddress = closedLocalAddress();
        LogCapture log;
        PushTokenManager manager(engine(), nullptr, settings);
        ASSERT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).isEmpty(); }));
        EXPECT_EQ(log.texts(QtWarningMsg).first(),
            QStringLiteral("Can't access the pushtoken API at: \"") + settings.pushTokenServiceAddress
                + QStringLiteral("/pushtoken/api/v1/push_tokens") + expectedTail);
        EXPECT_EQ(manager.apnsAccessToken(), QByteArray());
    }
}

// Asked again every minute while it fails, the service's absence is warned of once and then at
// most once per interval; each failure stays visible at debug level. An answer in between
// starts over: the next failure is news again.
TEST_F(PushTokenManagerTest, AServiceThatStaysOutOfReachIsWarnedOfOncePerInterval)
{
    // The default interval lets one warning through for three failures, while an interval of 0
    // lets through all three.
    const struct {
        qint64 intervalMs;
        int warningsOfThreeFailures;
    } cases[] = { { PushServiceSettings().tokenServiceFailureWarningIntervalMs, 1 }, { 0, 3 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intervalMs);
        const auto failures = [](const LogCapture& log, QtMsgType type) {
            return log.texts(type).filter(QStringLiteral("Can't access the pushtoken API")).size();
        };
        PushServiceSettings settings = peerSettings();
        settings.tokenServiceFailureWarningIntervalMs = c.intervalMs;
        s_tokenPeer->setAnswer(503, R"({"tokens": {}})");
        LogCapture log;
        PushTokenManager manager(engine(), nullptr, settings);
        for (int failure = 1; failure <= 3; ++failure) {
            // The first failure comes from the manager's own request at start.
            if (failure > 1) {
                manager.requestPushTokens();
            }
            // Each failure is logged at one of the two levels, so the sum counts failures: 1 + 2 =
            // 3 with the default interval, 3 + 0 = 3 with none. Waiting each time keeps the
            // requests from overlapping.
            ASSERT_TRUE(runUntil([&] { return failures(log, QtWarningMsg) + failures(log, QtDebugMsg) == failure; }));
        }
        EXPECT_EQ(failures(log, QtWarningMsg), c.warningsOfThreeFailures);

        s_tokenPeer->setAnswer(200, tokensReply(QStringLiteral("apns"), 3600, QStringLiteral("fcm"), 3600));
        manager.requestPushTokens();
        ASSERT_TRUE(runUntil([&] { return manager.apnsAccessToken() == "apns"; }));
        s_tokenPeer->setAnswer(503, R"({"tokens": {}})");
        manager.requestPushTokens();
        // The success in between resets the limit, so this failure warns at once: 2 warnings in
        // total in the first case, 4 in the second.
        ASSERT_TRUE(runUntil([&] { return failures(log, QtWarningMsg) == c.warningsOfThreeFailures + 1; }));
        settle();
        s_tokenPeer->clearRequests();
    }
}

// An expiration ages away, which the service may send as well as any other number, is an
// expired token, not one that lasts for ever.
TEST_F(PushTokenManagerTest, ATokenThatExpiredAgesAgoIsAskedForAgain)
{
    // In milliseconds Apple's time is -9223372036854775000, only 808 above the lowest qint64, so
    // subtracting the current time from it would overflow. Firebase's lies some three thousand
    // years ahead, which leaves Apple's token as the one reason to ask.
    auto manager = managerWithTokens(R"({"tokens": {
        "apns": {"access_token": "apns", "expiration_time": -9223372036854775},
        "fcm": {"access_token": "fcm", "expiration_time": 99999999999}}})");
    manager->onTimer();
    EXPECT_TRUE(s_tokenPeer->waitForRequests(1));
}
